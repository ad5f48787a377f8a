// Folder listings: the ten-minute rule, and the download state merged from the history.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <platform/text.h>

#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;
using kivo::platform::Utf8ToWide;

// The listing requests the service received for a folder ("" for the root by path).
size_t ListingsOf(const std::vector<kivo::testing::ServiceRequest>& requests, const std::string& ws,
                  const std::string& folderId) {
    // The root by path is asked at ".../file/path/", and any other folder at ".../file/id/<id>".
    // Only requests whose query is "children" are counted.
    std::string path =
        "/workspace/" + ws + (folderId.empty() ? "/file/path/" : "/file/id/" + folderId);
    size_t count = 0;
    for (const auto& r : requests) count += r.path == path && r.query == "children" ? 1 : 0;
    return count;
}

TEST_F(CallerTest, FreshFolderWithChildrenIsAnsweredFromTheModelForTenMinutes) {
    std::string ws = NewLoadedWorkspace("fresh");
    PutFile(ws, "", "a.txt", "a");
    std::string empty = MakeFolder(ws, "", "Empty");

    ListFolder(ws, "");
    // The listing stamps the folder's lastUpdate with the fixture's fake tick count, not with real
    // time.
    EXPECT_EQ(Node(ws, RootId(ws)).lastUpdate, Now());
    ASSERT_EQ(Activities().size(), 1u);
    EXPECT_EQ(Activities()[0].first, L"GetFileMeta");
    EXPECT_EQ(Activities()[0].second.find(L"usrID:"), 0u);

    Service().ClearRequests();
    size_t refreshes = Posts().Count(WM_REFRESH_LIST);
    // This is one millisecond short of ten minutes after the listing, so the listing is still
    // fresh. A return of 1 means the caller answered from the model; 0 means it sent a request,
    // and a WM_REFRESH_LIST follows.
    SetNow(Now() + 599999);
    EXPECT_EQ(Caller().RequestFileList(0, ws, ""), 1);
    // The root can be named either by "" or by its id, and both are answered from the model.
    EXPECT_EQ(Caller().RequestFileList(0, ws, RootId(ws)), 1) << "the root by its id";
    EXPECT_TRUE(Service().Requests().empty()) << "a fresh folder sends no request";
    EXPECT_EQ(Posts().Count(WM_REFRESH_LIST), refreshes) << "the caller rebuilds by itself";
    EXPECT_EQ(Activities().size(), 1u);

    // A folder whose listing had no children is asked again every time.
    for (int i = 0; i < 2; ++i) {
        size_t before = Posts().Count(WM_REFRESH_LIST);
        // Empty has no children in the model, so each call sends a request. That makes two
        // listings of it, and each is awaited through its own refresh.
        EXPECT_EQ(Caller().RequestFileList(0, ws, empty), 0);
        ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 1));
    }
    EXPECT_EQ(ListingsOf(Service().Requests(), ws, empty), 2u);

    // Ten minutes after the listing it is stale; force always asks.
    SetNow(Now() + 1);
    size_t before = Posts().Count(WM_REFRESH_LIST);
    EXPECT_EQ(Caller().RequestFileList(0, ws, ""), 0);
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 1));
    // The listing just made re-stamped the root, so it is fresh again. A force of 1 then sends a
    // request anyway, which makes two root listings since the requests were cleared.
    EXPECT_EQ(Caller().RequestFileList(0, ws, ""), 1) << "listed again just now";
    EXPECT_EQ(Caller().RequestFileList(1, ws, ""), 0);
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 2));
    EXPECT_EQ(ListingsOf(Service().Requests(), ws, ""), 2u);
}

TEST_F(CallerTest, TickCounterWrapDoesNotMakeAListingFresh) {
    std::string ws = NewLoadedWorkspace("wrap");
    PutFile(ws, "", "a.txt", "a");
    SetNow(0xFFFFFF00u);
    ListFolder(ws, "");
    // Elapsed time is taken modulo 2^32: 0x100 − 0xFFFFFF00 is 0x200, 512 ms, so the listing is
    // still fresh.
    SetNow(0x100u);  // 512 ms later, across the wrap of the 32-bit counter
    EXPECT_EQ(Caller().RequestFileList(0, ws, ""), 1);
    // Exactly kListingFreshMs after the listing tick, counted across the wrap, the listing is
    // stale and a request is sent.
    SetNow(0xFFFFFF00u + CZULCaller::kListingFreshMs);
    size_t before = Posts().Count(WM_REFRESH_LIST);
    EXPECT_EQ(Caller().RequestFileList(0, ws, ""), 0);
    EXPECT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 1));
}

TEST_F(CallerTest, FolderNeverListedIsAskedEvenWithChildrenInTheModel) {
    std::string ws = NewLoadedWorkspace("unlisted");
    std::string folder = MakeFolder(ws, "", "Folder");
    // An unlisted folder has lastUpdate 0, so at tick 1000 it would look fresh by elapsed time
    // alone. The test shows that having children does not stop a request for a folder that was
    // never listed.
    SetNow(1000);  // a young tick count: "less than ten minutes" since tick 0
    ListFolder(ws, "");
    size_t added_before = Posts().Count(WM_NODES_ADDED);
    // Creating "Inside" puts a child under Folder in the model without Folder itself ever being
    // listed.
    Caller().RequestCreateFolder(ws, folder, L"Inside");
    ASSERT_TRUE(Posts().WaitForCount(WM_NODES_ADDED, added_before + 1));
    // TakeAll drains the queue, so each added-node record is handed out once.
    auto added = Caller().AddedNodeQueue().TakeAll();
    ASSERT_EQ(added.size(), 1u);
    EXPECT_EQ(added[0]->parentId, folder);
    EXPECT_EQ(Node(ws, added[0]->fileId).parentId, folder);

    Service().ClearRequests();
    size_t before = Posts().Count(WM_REFRESH_LIST);
    EXPECT_EQ(Caller().RequestFileList(0, ws, folder), 0);
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 1));
    EXPECT_EQ(ListingsOf(Service().Requests(), ws, folder), 1u);
}

// A history record: task type, workspace, the cloud file id in cloudFileInfo, and the local path.
CLOUD_DOC_UD::CloudDocDoneTaskInfo Done(int type, const std::string& ws, const std::string& id,
                                        const std::string& path) {
    CLOUD_DOC_UD::CloudDocDoneTaskInfo done;
    done.taskType = type;
    done.workspaceId = Utf8ToWide(ws);
    done.cloudFileInfo = Utf8ToWide(id);
    done.localFullPathName = Utf8ToWide(path);
    return done;
}

TEST_F(CallerTest, ListingTakesTheDownloadStateFromTheNewestFinishedTransfer) {
    std::string ws = NewLoadedWorkspace("history");
    std::string uploadedLast = PutFile(ws, "", "uploaded-last.txt", "u");
    std::string downloaded = PutFile(ws, "", "downloaded.txt", "d");
    std::string never = PutFile(ws, "", "never.txt", "n");
    std::string elsewhere = PutFile(ws, "", "elsewhere.txt", "e");
    // The history is given newest first, as the expectations show. For uploadedLast the upload
    // precedes its download, so the node ends up not downloaded. For downloaded the first path
    // wins. The last entry belongs to another workspace and matches nothing.
    Caller().SetFinishedTransfers({
        Done(CLOUD_DOC_UD::kTaskUpload, ws, uploadedLast, "/home/u/up.txt"),
        Done(CLOUD_DOC_UD::kTaskDownload, ws, downloaded, "/dl/downloaded (2).txt"),
        Done(CLOUD_DOC_UD::kTaskDownload, ws, uploadedLast, "/dl/older.txt"),
        Done(CLOUD_DOC_UD::kTaskDownload, ws, downloaded, "/dl/older-downloaded.txt"),
        Done(CLOUD_DOC_UD::kTaskDownload, "other-workspace", elsewhere, "/dl/elsewhere.txt"),
    });
    // A node the model already marks as downloaded: the history decides once it is listed.
    ListFolder(ws, "");
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        // This marks "never" downloaded in the model. The second listing clears the mark, because
        // the history has no entry for that file.
        kernel->GetWorkSpacePtr()->GetFileNode(ws, never)->SetFinished(L"/stale/never.txt");
    }
    ListFolder(ws, "");

    struct Case {
        std::string id;
        bool downloaded;
        std::wstring path;
    } cases[] = {
        {uploadedLast, false, L""},
        {downloaded, true, L"/dl/downloaded (2).txt"},
        {never, false, L""},
        {elsewhere, false, L""},
    };
    for (const auto& c : cases) {
        NodeState node = Node(ws, c.id);
        ASSERT_TRUE(node.exists) << c.id;
        EXPECT_EQ(node.downFinished, c.downloaded) << kivo::platform::WideToUtf8(node.name);
        EXPECT_EQ(node.localPath, c.path) << kivo::platform::WideToUtf8(node.name);
        EXPECT_EQ(node.parentId, RootId(ws));
    }
}

TEST_F(CallerTest, FailedListingChangesNothingAndStillRefreshes) {
    std::string ws = NewLoadedWorkspace("failed-listing");
    PutFile(ws, "", "a.txt", "a");
    // The fault makes only the next root listing answer 503.
    Service().AddFault("GET /workspace/" + ws + "/file/path/ status=503 times=1");
    size_t before = Posts().Count(WM_REFRESH_LIST);
    EXPECT_EQ(Caller().RequestFileList(1, ws, ""), 0);
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 1));
    // The failed listing leaves the root's stamp at 0.
    EXPECT_EQ(Node(ws, RootId(ws)).lastUpdate, 0u);
    // A non-forced request therefore goes to the service again, and waits for its own refresh.
    EXPECT_EQ(Caller().RequestFileList(0, ws, ""), 0) << "still never listed";
    ASSERT_TRUE(Posts().WaitForCount(WM_REFRESH_LIST, before + 2));
}

}  // namespace
}  // namespace kivo::caller::test
