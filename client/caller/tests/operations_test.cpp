// Delete, rename, preview and quota completions; the exception boundary.
#include <platform/text.h>

#include <stdexcept>

#include "caller/queue_locks.h"
#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;
using kivo::platform::Utf8ToWide;

// Deletion is driven two ways: once through the service via RequestDelete, and twice by calling
// the OnDelete completion directly with a chosen status, answer text and tag. Only successful
// completions add a record to the deleted-node queue and post WM_NODES_DELETED.
TEST_F(CallerTest, DeleteTakesTheIdsFromTheTag) {
    std::string ws = NewLoadedWorkspace("delete");
    std::string id = PutFile(ws, "", "gone.txt", "g");
    Caller().RequestDelete(ws, id);
    ASSERT_TRUE(Posts().WaitForCount(WM_NODES_DELETED, 1));

    // An empty answer text still names the file, through the tag.
    std::wstring empty;
    // The third argument is the tag naming workspace "w1" and file "f1". With status 0 and an
    // empty answer text, the record still comes from the tag, so the count goes from 1 to 2.
    Caller().OnDelete(0, empty,
                      LR"({"workspaceId":"w1",
"fileId":"f1"})");
    ASSERT_EQ(Posts().Count(WM_NODES_DELETED), 2u);
    // A refused delete queues and posts nothing.
    Caller().OnDelete(404, empty,
                      LR"({"workspaceId":"w2",
"fileId":"f2"})");
    EXPECT_EQ(Posts().Count(WM_NODES_DELETED), 2u);

    // CQueueLocks gives access to the caller's queues, and TakeDeletedNodes drains the
    // deleted-node queue. The second take at the end therefore returns nothing.
    CQueueLocks queues(Caller());
    auto deleted = queues.TakeDeletedNodes();
    ASSERT_EQ(deleted.size(), 2u);
    // Records come out in the order their completions ran: the requested delete first, then the
    // hand-fed "w1"/"f1".
    EXPECT_EQ(deleted[0]->workspaceId, ws);
    EXPECT_EQ(deleted[0]->fileId, id);
    EXPECT_EQ(deleted[1]->workspaceId, "w1");
    EXPECT_EQ(deleted[1]->fileId, "f1");
    EXPECT_TRUE(queues.TakeDeletedNodes().empty());
}

// Before renaming, the node is marked as downloaded under the model lock, so the test can see the
// rename clear that mark while keeping the node under the root.
TEST_F(CallerTest, RenameReplacesTheNodeAndClearsItsDownloadState) {
    std::string ws = NewLoadedWorkspace("rename");
    std::string id = PutFile(ws, "", "old.txt", "o");
    ListFolder(ws, "");
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        kernel->GetWorkSpacePtr()->GetFileNode(ws, id)->SetFinished(L"/dl/old.txt");
    }
    // WM_REFRESH_LIST has already been posted by the listing above, so the test counts from this
    // baseline.
    size_t before = Posts().Count(WM_REFRESH_LIST);
    // The new name mixes a non-ASCII character and a space, which checks that the wide text
    // survives the round trip to the service and back.
    Caller().RequestRename(ws, id, L"新 name.txt");
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 1));
    NodeState node = Node(ws, id);
    EXPECT_EQ(node.name, L"新 name.txt");
    EXPECT_FALSE(node.downFinished);
    EXPECT_EQ(node.localPath, L"");
    EXPECT_EQ(node.parentId, RootId(ws));

    // A refused rename changes nothing and posts nothing.
    std::wstring refused = LR"({"error":"name_conflict"})";
    // Status 409 with an error body must leave the WM_REFRESH_LIST count at before + 1.
    Caller().OnRename(409, refused, L"");
    EXPECT_EQ(Posts().Count(WM_REFRESH_LIST), before + 1);
}

TEST_F(CallerTest, PreviewAddressesAreQueuedOnlyWhenTheyAreWebAddresses) {
    struct Case {
        unsigned long result;
        std::string url;
        unsigned posted;  // 0: nothing
    } cases[] = {
        {0, "", WM_NO_PREVIEW},
        {0, "https://preview.example/v?code=1", WM_OPEN_PREVIEW},
        {0, "HTTP://preview.example/", WM_OPEN_PREVIEW},
        {0, "file:///etc/passwd", 0},
        {0, "javascript:alert(1)", 0},
        {0, "/relative/path", 0},
        {0, "https://", 0},
        {0, "https:///no-host", 0},
        {0, "https://host/a b", 0},
        {0, "https://host/\x01", 0},
        {404, "https://preview.example/", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.url);
        size_t none = Posts().Count(WM_NO_PREVIEW);
        size_t open = Posts().Count(WM_OPEN_PREVIEW);
        std::wstring text =
            Utf8ToWide(R"({"fileId":"f","viewcode":"c","viewURL":")" + c.url + R"("})");
        Caller().OnViewCode(c.result, text, L"");
        EXPECT_EQ(Posts().Count(WM_NO_PREVIEW), none + (c.posted == WM_NO_PREVIEW ? 1 : 0));
        EXPECT_EQ(Posts().Count(WM_OPEN_PREVIEW), open + (c.posted == WM_OPEN_PREVIEW ? 1 : 0));
        // TakePreviewUrls drains the queue, so every case starts with it empty.
        auto urls = Caller().TakePreviewUrls();
        if (c.posted == WM_OPEN_PREVIEW) {
            ASSERT_EQ(urls.size(), 1u);
            EXPECT_EQ(urls[0], c.url);
        } else {
            EXPECT_TRUE(urls.empty());
        }
    }
}

TEST_F(CallerTest, PreviewOfTheServiceOpensItsPageAndAFileWithoutOneSaysSo) {
    std::string ws = NewLoadedWorkspace("preview");
    std::string doc = PutFile(ws, "", "notes.md", "# Notes");
    std::string binary = PutFile(ws, "", "data.bin", "\x01\x02");
    Caller().RequestViewCode(ws, doc);
    ASSERT_TRUE(Posts().WaitForCount(WM_OPEN_PREVIEW, 1));
    auto urls = Caller().TakePreviewUrls();
    ASSERT_EQ(urls.size(), 1u);
    // rfind with position 0 can only match at the start, so the result is 0 exactly when the URL
    // begins with the service's base URL and a slash.
    EXPECT_EQ(urls[0].rfind(Service().BaseUrl() + "/", 0), 0u) << urls[0];
    Caller().RequestViewCode(ws, binary);
    ASSERT_TRUE(Posts().WaitForCount(WM_NO_PREVIEW, 1));
    EXPECT_TRUE(Caller().TakePreviewUrls().empty());
}

// The workspace is created with a quota of 7777777. One five-byte file ("12345") gives storageUsed
// 5, and the single signed-in user gives currentMembers 1.
TEST_F(CallerTest, QuotaIsStoredForTheWorkspaceOfTheTag) {
    std::string ws = NewLoadedWorkspace("quota", 7777777);
    PutFile(ws, "", "q.txt", "12345");
    Caller().RequestQuota(ws);
    ASSERT_TRUE(Posts().WaitForCount(WM_QUOTA_DONE, 1));
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    stQuota quota = kernel->GetWorkSpacePtr()->GetQuota(ws);
    EXPECT_EQ(quota.storageQuota, 7777777);
    EXPECT_EQ(quota.storageUsed, 5);
    EXPECT_EQ(quota.currentMembers, 1);
}

TEST_F(CallerTest, AThrowingPostNeverLeavesACompletionNorKeepsItsLock) {
    Caller().SetPostFunction([](uint64_t, unsigned, uintptr_t, intptr_t) -> bool {
        throw std::runtime_error("window gone");
    });
    std::wstring empty;
    Caller().OnDelete(0, empty, LR"({"workspaceId":"w","fileId":"f"})");
    std::wstring text = LR"({"fileId":"f","viewcode":"c","viewURL":""})";
    Caller().OnViewCode(0, text, L"");  // would block here if the lock were still held
    // The record was queued even though the post threw, so it is taken here exactly once.
    EXPECT_EQ(Caller().DeletedNodeQueue().TakeAll().size(), 1u);
}

}  // namespace
}  // namespace kivo::caller::test
