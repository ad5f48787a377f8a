// The loading chain of the main window: user information, workspaces, root folders.
#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;

TEST_F(CallerTest, UserInfoBecomesTheKernelsProfileAndSignsIn) {
    // The completion posts WM_USERINFO_DONE to kWindow, with wParam 0 on success.
    Caller().RequestUserInfo();
    ASSERT_TRUE(Posts().WaitForCount(WM_USERINFO_DONE, 1));
    auto posted = Posts().Messages(WM_USERINFO_DONE);
    EXPECT_EQ(posted[0].window, kWindow);
    EXPECT_EQ(posted[0].wParam, 0u);
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    EXPECT_GT(kernel->GetUsrPtr()->GetUsrId(), 0);
    EXPECT_EQ(kernel->GetUsrPtr()->GetUsrName(), L"Caller Test");
    // Signing in also leaves the workspace cache initialised.
    EXPECT_TRUE(kernel->GetWorkSpacePtr()->IsInit()) << "OnLogin prepares the workspace cache";
}

TEST_F(CallerTest, RefusedUserInfoPostsTheStatusAndLeavesTheProfile) {
    long long before = IVQKernel::GetInstance()->GetUsrPtr()->GetUsrId();
    std::wstring text = LR"({"error":"invalid_token","error_description":"expired"})";
    // The completion is fed directly with status 401. The count is checked without waiting, so the
    // post happens before OnUserInfo returns.
    Caller().OnUserInfo(401, text, L"");
    ASSERT_EQ(Posts().Count(WM_USERINFO_DONE), 1u);
    // wParam carries the HTTP status as is.
    EXPECT_EQ(Posts().Messages(WM_USERINFO_DONE)[0].wParam, 401u);
    EXPECT_EQ(IVQKernel::GetInstance()->GetUsrPtr()->GetUsrId(), before);
}

TEST_F(CallerTest, WorkspacesAndTheirRootFoldersReachTheModel) {
    std::string first = NewWorkspace("alpha", 1234567);
    std::string second = NewWorkspace("beta");
    Caller().RequestWorkSpaces();
    ASSERT_TRUE(Posts().WaitForCount(WM_WORKSPACES_DONE, 1));
    EXPECT_EQ(Posts().Messages(WM_WORKSPACES_DONE)[0].wParam, 0u);
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        auto all = kernel->GetWorkSpacePtr()->GetAllWorkSpace();
        // Each id is strictly greater than the one before it: the model's list is in id order with
        // no duplicates.
        for (size_t i = 1; i < all.size(); ++i) EXPECT_LT(all[i - 1]->id, all[i]->id);
        ASSERT_NE(kernel->GetWorkSpacePtr()->GetWorkSpace(first), nullptr);
        ASSERT_NE(kernel->GetWorkSpacePtr()->GetWorkSpace(second), nullptr);
        // The model keeps the service's name, which begins with the requested name and a dash.
        EXPECT_EQ(std::wstring(kernel->GetWorkSpacePtr()->GetName(first)).find(L"alpha-"), 0u);
    }

    Caller().RequestRootFolder(first);
    Caller().RequestRootFolder(second);
    // Each root-folder completion posts WM_NODES_ADDED and queues one record with root set to 1.
    ASSERT_TRUE(Posts().WaitForCount(WM_NODES_ADDED, 2));
    auto records = Caller().AddedNodeQueue().TakeAll();
    ASSERT_EQ(records.size(), 2u);
    for (const auto& record : records) {
        EXPECT_EQ(record->root, 1);
        EXPECT_FALSE(record->fileId.empty());
        EXPECT_EQ(RootId(record->workspaceId), record->fileId);
        // An empty id resolves to the workspace's root folder.
        EXPECT_TRUE(Node(record->workspaceId, "").exists) << "an empty id names the root";
        EXPECT_TRUE(Node(record->workspaceId, "").isFolder);
    }
    EXPECT_NE(records[0]->workspaceId, records[1]->workspaceId);
}

TEST_F(CallerTest, FailedWorkspaceListPostsItsResultOnly) {
    std::wstring text = L"not json";
    Caller().OnWorkSpaces(0, text, L"");
    std::wstring refused = LR"({"error":"x"})";
    Caller().OnWorkSpaces(503, refused, L"");
    auto posted = Posts().Messages(WM_WORKSPACES_DONE);
    ASSERT_EQ(posted.size(), 2u);
    // With status 0 and text that does not parse, the caller posts 3. A service status of 503 is
    // posted unchanged.
    EXPECT_EQ(posted[0].wParam, 3u);
    EXPECT_EQ(posted[1].wParam, 503u);
    // A refused root folder posts nothing and queues nothing.
    Caller().OnRootFolder(404, refused, L"");
    EXPECT_EQ(Posts().Count(WM_NODES_ADDED), 0u);
    EXPECT_TRUE(Caller().AddedNodeQueue().TakeAll().empty());
}

}  // namespace
}  // namespace kivo::caller::test
