// The transfer callback: uploads into folders the model lacks, finished downloads, the
// transfer list's snapshot.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <platform/text.h>

#include <filesystem>
#include <fstream>

#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;
using kivo::platform::Utf8ToWide;

// Implements the engine's notification interface with plain public fields, so a test can hand
// chosen values straight to CZULCaller::TransferCallBack. String getters return pointers into the
// members, which stay valid only while the object lives.
class FakeNotify : public CLOUD_DOC_UD::CloudDocTaskNotify {
public:
    int GetTaskId() const override { return id; }
    int GetTaskType() const override { return type; }
    const wchar_t* GetWorkspaceId() const override { return workspace.c_str(); }
    const wchar_t* GetCloudFileId() const override { return cloudFile.c_str(); }
    const wchar_t* GetCloudFolderPath() const override { return cloudFolder.c_str(); }
    const wchar_t* GetLocalFileName() const override { return localName.c_str(); }
    const wchar_t* GetLocalFolder() const override { return localFolder.c_str(); }
    int64_t GetFileSize() const override { return size; }
    int64_t GetDoneSize() const override { return done; }
    int GetState() const override { return state; }
    int GetErrorCode() const override { return error; }
    const wchar_t* GetResponseText() const override { return response.c_str(); }

    // In the tests below, type 0 is an upload and 1 a download; state 2 is a completed transfer
    // and 4 a failed one.
    int id = 0, type = 0, state = 0, error = 0;
    int64_t size = 0, done = 0;
    std::wstring workspace, cloudFile, cloudFolder, localName, localFolder, response;
};

// Counts requests whose path is exactly /workspace/<ws>/file/id/<id> and whose query is exactly
// "meta", meaning one metadata fetch of that node.
size_t MetaRequestsFor(const std::vector<kivo::testing::ServiceRequest>& requests,
                       const std::string& ws, const std::string& id) {
    size_t count = 0;
    for (const auto& r : requests) {
        count += r.path == "/workspace/" + ws + "/file/id/" + id && r.query == "meta" ? 1 : 0;
    }
    return count;
}

// What the main window does with WM_NODES_ADDED: a node whose parent is not linked in the
// model asks for that parent, so missing folders arrive one level at a time.
void HandleNodesAdded(CZULCaller& caller) {
    // TakeAll drains the added-node queue. Each record is looked up under the model lock, and the
    // lock is released before any request is made. A record skipped by the continue leaves the
    // scope, so its lock is released too.
    for (const auto& record : caller.AddedNodeQueue().TakeAll()) {
        std::string linkedParent;
        {
            auto kernel = IVQKernel::GetInstance();
            std::lock_guard model(kernel->GetModelLock());
            CZULFileNode* node =
                kernel->GetWorkSpacePtr()->GetFileNode(record->workspaceId, record->fileId);
            if (!node || record->root) continue;
            linkedParent = node->GetParentID();
        }
        // The node hangs unlinked but its record names a parent, so that parent's metadata is
        // asked for. The answer adds the parent as another node, posting another WM_NODES_ADDED.
        if (linkedParent.empty() && !record->parentId.empty()) {
            caller.RequestFileMeta(record->workspaceId, record->parentId);
        }
    }
}

// The upload targets /New1/New2, which the loaded model does not know. The lambda waits for a
// finished upload (type 0, state 2). MetaId then resolves the three identifiers by their paths in
// the service.
TEST_F(CallerTest, UploadIntoUnknownFoldersAsksOncePerMissingLevel) {
    std::string ws = NewLoadedWorkspace("upload");
    std::string local = NewLocalDir("upload") + "/f.txt";
    std::ofstream(local) << "uploaded";
    Service().ClearRequests();
    ASSERT_EQ(CLOUD_DOC_UD::UploadFileByFolderPath(Utf8ToWide(local).c_str(),
                                                   Utf8ToWide(ws).c_str(), L"/New1/New2"),
              0);

    auto uploaded = [&] {
        for (const auto& item : Items()) {
            if (item.taskType == 0 && item.state == 2) return true;
        }
        return false;
    };
    ASSERT_TRUE(Posts().WaitUntil(uploaded));
    std::string new1 = MetaId(ws, "New1");
    std::string new2 = MetaId(ws, "New1/New2");
    std::string file = MetaId(ws, "New1/New2/f.txt");

    // The window's handler runs after each WM_NODES_ADDED until New1 hangs below the root.
    size_t handled = 0;
    // Each pass waits for one more WM_NODES_ADDED and runs the handler. The loop ends once New1's
    // parent is the root, which takes two passes here: file to New2, then New2 to New1.
    while (Node(ws, new1).parentId != RootId(ws)) {
        ASSERT_TRUE(Posts().WaitForCount(WM_NODES_ADDED, handled + 1));
        handled = Posts().Count(WM_NODES_ADDED);
        HandleNodesAdded(Caller());
    }
    auto requests = Service().Requests();
    // One fetch per missing level: New2 for the file, then New1 for New2. The root is never
    // fetched because the model already holds it.
    EXPECT_EQ(MetaRequestsFor(requests, ws, new2), 1u);
    EXPECT_EQ(MetaRequestsFor(requests, ws, new1), 1u);
    EXPECT_EQ(MetaRequestsFor(requests, ws, RootId(ws)), 0u);
    EXPECT_TRUE(Node(ws, file).exists);
    EXPECT_TRUE(Node(ws, new2).exists);
    // Uploading a file does not count as having downloaded it.
    EXPECT_FALSE(Node(ws, file).downFinished);

    // The transfer list saw the upload's notifications; the last one carries the answer.
    auto items = Items();
    ASSERT_FALSE(items.empty());
    EXPECT_EQ(items.back().state, 2);
    EXPECT_EQ(items.back().workspaceId, Utf8ToWide(ws));
    EXPECT_EQ(items.back().localFileName, L"f.txt");
    // A finished transfer shows its speed as "0B".
    EXPECT_EQ(items.back().speedText, L"0B");
    EXPECT_NE(items.back().responseText.find(Utf8ToWide(file)), std::wstring::npos);
    // Every item in the list was announced by at least one WM_TRANSFER_STATE.
    EXPECT_GE(Posts().Count(WM_TRANSFER_STATE), items.size());

    // Into a folder the model knows, the node is announced at once.
    Service().ClearRequests();
    // The second upload goes into New1, which the model now holds. It yields a single record under
    // New1 without any metadata request, which the loop over the requests confirms.
    size_t before = Posts().Count(WM_NODES_ADDED);
    ASSERT_EQ(CLOUD_DOC_UD::UploadFileByFolderPath(Utf8ToWide(local).c_str(),
                                                   Utf8ToWide(ws).c_str(), L"/New1"),
              0);
    ASSERT_TRUE(Posts().WaitForCount(WM_NODES_ADDED, before + 1));
    auto records = Caller().AddedNodeQueue().TakeAll();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0]->parentId, new1);
    EXPECT_EQ(Node(ws, records[0]->fileId).parentId, new1);
    for (const auto& r : Service().Requests()) EXPECT_NE(r.query, "meta") << r.path;
}

TEST_F(CallerTest, FinishedDownloadMarksTheNodeUntilANewerUpload) {
    std::string ws = NewLoadedWorkspace("finished");
    std::string id = PutFile(ws, "", "doc.txt", "doc");
    ListFolder(ws, "");

    FakeNotify download;
    download.id = 41;
    download.type = 1;
    download.state = 2;
    download.size = download.done = 3;
    download.workspace = Utf8ToWide(ws);
    download.cloudFile = Utf8ToWide(id);
    download.localFolder = L"/dl/";
    download.localName = L"doc.txt";
    // TransferCallBack is static and is called here on the test's thread, so the posts are checked
    // at once without waiting.
    CZULCaller::TransferCallBack(&download);

    ASSERT_EQ(Posts().Count(WM_DOWNLOADS_DONE), 1u);
    ASSERT_EQ(Posts().Count(WM_TRANSFER_STATE), 1u);
    auto finished = Caller().FinishedDownloadQueue().TakeAll();
    ASSERT_EQ(finished.size(), 1u);
    EXPECT_EQ(finished[0]->fileId, id);
    EXPECT_EQ(finished[0]->parentId, RootId(ws));
    // The local path joins the folder and the name: "/dl/" + "doc.txt".
    EXPECT_EQ(Node(ws, id).localPath, L"/dl/doc.txt");
    auto items = Items();
    ASSERT_EQ(items.size(), 1u);
    EXPECT_EQ(items[0].taskId, 41);
    EXPECT_EQ(items[0].cloudFileId, Utf8ToWide(id));
    EXPECT_EQ(items[0].localFolder, L"/dl/");
    EXPECT_EQ(items[0].doneSize, 3);

    // A later listing keeps what this session downloaded.
    ListFolder(ws, "");
    EXPECT_TRUE(Node(ws, id).downFinished);
    EXPECT_EQ(Node(ws, id).localPath, L"/dl/doc.txt");

    // Uploaded since: the local copy is not the newest any more.
    FakeNotify upload;
    upload.type = 0;
    upload.state = 2;
    upload.workspace = Utf8ToWide(ws);
    upload.response =
        Utf8ToWide(Service().Get("/workspace/" + ws + "/file/id/" + id + "?meta", Token()).body);
    size_t added = Posts().Count(WM_NODES_ADDED);
    CZULCaller::TransferCallBack(&upload);
    EXPECT_EQ(Posts().Count(WM_NODES_ADDED), added + 1);
    EXPECT_FALSE(Node(ws, id).downFinished);
    ListFolder(ws, "");
    EXPECT_FALSE(Node(ws, id).downFinished);
    EXPECT_EQ(Node(ws, id).localPath, L"");

    // Progress and failures only reach the transfer list and the window.
    FakeNotify failed = download;
    failed.state = 4;
    failed.error = 12029;
    CZULCaller::TransferCallBack(&failed);
    EXPECT_EQ(Posts().Count(WM_DOWNLOADS_DONE), 1u);
    // The count of 3 is one post each for the download, the upload and the failure. The failure
    // adds no WM_DOWNLOADS_DONE.
    EXPECT_EQ(Posts().Count(WM_TRANSFER_STATE), 3u);
    EXPECT_EQ(Items().back().errorCode, 12029);
    // A null notification is ignored: it posts nothing.
    CZULCaller::TransferCallBack(nullptr);
    EXPECT_EQ(Posts().Count(WM_TRANSFER_STATE), 3u);
}

}  // namespace
}  // namespace kivo::caller::test
