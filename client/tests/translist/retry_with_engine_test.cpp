// The transfer list against the real transfer engine and the local service: a file of a
// folder upload is refused, its row shows the service's reason, and "retry" puts the single
// file into the cloud folder it was bound for; a running download is paused, started again
// and removed from its row.

#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <gtest/gtest.h>
#include <stdlib.h>

#include <QTest>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <random>

#include "devservice/testing/devservice_process.h"
#include "platform/text.h"
#include "skin/skin_row_roles.h"
#include "test_environment.h"
#include "ui/list_ctrl_ex.h"
#include "ui/trans_list_dlg.h"

namespace {

namespace fs = std::filesystem;
namespace UD = CLOUD_DOC_UD;
using kivo::platform::Utf8ToWide;
using kivo::ui::CListCtrlEx;
using kivo::ui::CTransListDlg;

// The window the engine's callback feeds, as the program's transfer callback does.
std::mutex g_windowLock;
// g_window is shared between OnTask and the test, so both reach it only under g_windowLock. Each
// test sets it to null before its window goes out of scope, after which notifications are dropped.
CTransListDlg* g_window = nullptr;

// Every field of the notification is copied into an stTransItemData before the lock is taken. The
// item is applied only while a window is registered.
void OnTask(const UD::CloudDocTaskNotify* n) {
    stTransItemData item;
    item.taskId = n->GetTaskId();
    item.workspaceId = n->GetWorkspaceId();
    item.cloudFileId = n->GetCloudFileId();
    item.localFileName = n->GetLocalFileName();
    item.localFolder = n->GetLocalFolder();
    item.cloudFolderPath = n->GetCloudFolderPath();
    item.fileSize = n->GetFileSize();
    item.doneSize = n->GetDoneSize();
    item.taskType = n->GetTaskType();
    item.state = n->GetState();
    item.errorCode = n->GetErrorCode();
    item.responseText = n->GetResponseText();
    std::lock_guard guard(g_windowLock);
    if (g_window) g_window->ApplyTaskNotify(item);
}

// Reads the named value from column 1's map under kRowValuesRole. A missing row or name gives an
// empty string.
QString Value(CListCtrlEx* list, int row, const char* name) {
    return list->model()
        ->index(row, 1)
        .data(kivo::skin::kRowValuesRole)
        .toMap()
        .value(QLatin1String(name))
        .toString();
}

// Lists each row as "filename | desc", used only to explain a failed wait.
std::string Rows(CListCtrlEx* list) {
    std::string text;
    for (int row = 0; row < list->GetItemCount(); ++row) {
        text += (Value(list, row, "filename") + QStringLiteral(" | ") + Value(list, row, "desc"))
                    .toStdString() +
                "\n";
    }
    return text;
}

// Returns the first row whose filename matches, or -1 if there is none.
int RowNamed(CListCtrlEx* list, const QString& name) {
    for (int row = 0; row < list->GetItemCount(); ++row)
        if (Value(list, row, "filename") == name) return row;
    return -1;
}

TEST(TransListWithEngine, RetryPutsAFileOfAFolderUploadIntoItsCloudFolder) {
    kivo::testing::DevServiceProcess service;
    service.CreateUser("retry", "secret-retry");
    const std::string ws = service.CreateWorkspace("retry", "Retry WS");
    const std::string token = service.IssueToken("retry", 3600);
    // The engine reads its deployment settings at Initialize.
    ::setenv("KIVO_CA_BUNDLE", service.CaPath().c_str(), 1);
    // Each test gives the engine its own data folder under the private home.
    const fs::path data = fs::path(kivo::test::TestHome()) / "engine";
    fs::create_directories(data);
    ASSERT_EQ(UD::Initialize(Utf8ToWide(data.string()).c_str(), Utf8ToWide(service.Host()).c_str()),
              1);
    UD::SetAccessToken(Utf8ToWide(token).c_str());
    // The callback is set before the window is registered, so notifications that arrive before
    // that are dropped by OnTask.
    UD::SetCloudDocTaskCallBack(&OnTask);

    CTransListDlg window;
    window.InitDialog();
    {
        std::lock_guard guard(g_windowLock);
        g_window = &window;
    }
    const fs::path work = fs::path(kivo::test::TestHome()) / "upload" / "Work";
    fs::create_directories(work / "Sub");
    std::ofstream(work / "a.txt") << "alpha";
    std::ofstream(work / "Sub" / "b.txt") << "beta";
    // The engine encodes the name in the query ("." as %2E).
    service.AddFault("POST *?file*name=*b%2Etxt bad-upload-answer times=1");
    // The folder Work is uploaded under /Docs/, so b.txt is bound for /Docs/Work/Sub/b.txt, the
    // path checked after the retry.
    ASSERT_EQ(UD::UploadFileByFolderPath(Utf8ToWide(work.string()).c_str(), Utf8ToWide(ws).c_str(),
                                         L"/Docs/"),
              0);

    CListCtrlEx* running = window.TransferringList();
    CListCtrlEx* finished = window.FinishedList();
    // The wait ends when a.txt is in the finished list and b.txt is still in the running list with
    // the retry style. On timeout, the running rows, the finished rows and every request the
    // service saw are printed.
    ASSERT_TRUE(kivo::test::WaitFor([&] {
        const int row = RowNamed(running, QStringLiteral("b.txt"));
        return RowNamed(finished, QStringLiteral("a.txt")) >= 0 && row >= 0 &&
               running->model()->index(row, 2).data(kivo::skin::kRowStyleRole).toString() ==
                   QLatin1String("column2_retry");
    })) << "running:\n"
        << Rows(running) << "finished:\n"
        << Rows(finished) << [&] {
               std::string text;
               for (const auto& r : service.Requests())
                   text += r.method + " " + r.path + "?" + r.query + "\n";
               return text;
           }();
    const int failed = RowNamed(running, QStringLiteral("b.txt"));
    // The failed row's desc begins with the failure prefix that carries the service's reason.
    EXPECT_TRUE(Value(running, failed, "desc").startsWith(QStringLiteral("传输失败:")));
    // A failed row still in the running list does not stop the window from reporting all transfers
    // as done.
    EXPECT_TRUE(window.AreAllTransfersDone());

    window.RetryFailedTask(failed);
    // Retrying removes the row from the running list at once, before the engine reports anything.
    EXPECT_EQ(RowNamed(running, QStringLiteral("b.txt")), -1);
    ASSERT_TRUE(
        kivo::test::WaitFor([&] { return RowNamed(finished, QStringLiteral("b.txt")) >= 0; }));

    const kivo::testing::HttpReply meta =
        service.Get("/workspace/" + ws + "/file/path/Docs/Work/Sub/b.txt?meta", token);
    EXPECT_EQ(meta.status, 200) << meta.body;
    EXPECT_EQ(running->GetItemCount(), 0);

    {
        std::lock_guard guard(g_windowLock);
        // The window is unregistered before it is destroyed, so a late notification cannot reach
        // it.
        g_window = nullptr;
    }
    UD::StopTask(-1);
}

// A 200 MiB download held to 20 MiB/s by the engine's limit runs long enough to act on:
// paused from its row it keeps its bytes in its part file; started, it asks the service for
// the rest only; removed, its row and its part file go.
TEST(TransListWithEngine, ARunningDownloadIsPausedStartedAndRemovedFromItsRow) {
    kivo::testing::DevServiceProcess service;
    service.CreateUser("pause", "secret-pause");
    const std::string ws = service.CreateWorkspace("pause", "Pause WS");
    const std::string token = service.IssueToken("pause", 3600);
    // Random mebibytes, each one different.
    std::string block(1 << 20, '\0');
    std::mt19937 random(17);
    for (char& c : block) c = static_cast<char>(random());
    std::string content;
    content.reserve(200 << 20);
    for (int i = 0; i < 200; ++i) {
        block[0] = static_cast<char>(i);
        content += block;
    }
    const std::string id = service.PutFile(token, ws, "Docs", "big.bin", content);

    ::setenv("KIVO_CA_BUNDLE", service.CaPath().c_str(), 1);
    const fs::path data = fs::path(kivo::test::TestHome()) / "engine-pause";
    fs::create_directories(data);
    ASSERT_EQ(UD::Initialize(Utf8ToWide(data.string()).c_str(), Utf8ToWide(service.Host()).c_str()),
              1);
    UD::SetAccessToken(Utf8ToWide(token).c_str());
    UD::SetCloudDocTaskCallBack(&OnTask);
    // At 20 MiB/s the 200 MiB download takes about ten seconds, which leaves time to pause it
    // part-way.
    UD::SetSpeedLimits(0, 20 << 20);

    CTransListDlg window;
    window.InitDialog();
    {
        std::lock_guard guard(g_windowLock);
        g_window = &window;
    }
    const fs::path folder = fs::path(kivo::test::TestHome()) / "paused";
    fs::create_directories(folder);
    const fs::path target = folder / "big.bin";
    const int64_t size = static_cast<int64_t>(content.size());
    ASSERT_EQ(UD::DownloadFileById(Utf8ToWide(target.string()).c_str(), Utf8ToWide(ws).c_str(),
                                   Utf8ToWide(id).c_str(), size, 1, 0),
              0);

    CListCtrlEx* running = window.TransferringList();
    // Finds the row by filename and then the task by the row's item data. The result is empty
    // while no such row exists.
    auto item = [&]() -> std::optional<stTransItemData> {
        const int row = RowNamed(running, QStringLiteral("big.bin"));
        if (row < 0) return std::nullopt;
        return window.GetTaskItem(static_cast<int32_t>(running->GetItemData(row)));
    };
    ASSERT_TRUE(kivo::test::WaitFor([&] {
        auto i = item();
        // The wait requires state 1 with at least 16 MiB done, so the pause lands in the middle of
        // the transfer.
        return i && i->state == 1 && i->doneSize >= (16 << 20);
    }));
    window.PauseTask(RowNamed(running, QStringLiteral("big.bin")));
    ASSERT_TRUE(kivo::test::WaitFor([&] { return item() && item()->state == 3; }));
    const int64_t kept = item()->doneSize;
    std::vector<fs::path> parts;
    // The target folder must hold exactly one file, the part file, and its size must equal the
    // doneSize reported after the pause.
    for (const auto& entry : fs::directory_iterator(folder)) parts.push_back(entry.path());
    ASSERT_EQ(parts.size(), 1u);
    EXPECT_EQ(static_cast<int64_t>(fs::file_size(parts[0])), kept);

    window.StartStoppedTask(RowNamed(running, QStringLiteral("big.bin")));
    ASSERT_TRUE(kivo::test::WaitFor([&] {
        auto i = item();
        return i && i->state == 1 && i->doneSize > kept;
    }));
    std::vector<std::string> ranges;
    for (const auto& r : service.Requests())
        if (r.query.find("content") != std::string::npos) ranges.push_back(r.range);
    ASSERT_EQ(ranges.size(), 2u);
    // Two content requests must have been made. The second asks for the range from the kept byte
    // count up to size, so already-kept bytes are not fetched again.
    EXPECT_EQ(ranges[1], "bytes=" + std::to_string(kept) + "-" + std::to_string(size));

    window.RemoveTask(RowNamed(running, QStringLiteral("big.bin")));
    // The row goes at once, while the part file is deleted later, which is why the emptiness of
    // the folder is waited for.
    EXPECT_EQ(RowNamed(running, QStringLiteral("big.bin")), -1);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return fs::is_empty(folder); }));
    EXPECT_TRUE(kivo::test::WaitFor([&] { return window.AreAllTransfersDone(); }));

    {
        std::lock_guard guard(g_windowLock);
        g_window = nullptr;
    }
    // The speed limit is reset so later tests in the same process are not throttled.
    UD::SetSpeedLimits(0, 0);
    UD::StopTask(-1);
}

}  // namespace
