// The transfer list window: rows from notifications (name first, then bar and texts, the
// move to the finished list), failure reasons, retry, open file and folder, the exit check,
// tabs, layout and hiding, and notifications from another thread.

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <map>
#include <sstream>
#include <thread>

#include "platform/clock.h"
#include "platform/text.h"
#include "present/size_text.h"
#include "skin/skin.h"
#include "skin/skin_row_roles.h"
#include "strings/string_table.h"
#include "test_environment.h"
#include "ui/list_ctrl_ex.h"
#include "ui/trans_list_dlg.h"
#include "ui/trans_row_delegate.h"

namespace {

namespace fs = std::filesystem;
using kivo::ui::CListCtrlEx;
using kivo::ui::CTransListDlg;
using kivo::ui::TransferEngineCalls;

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

QString Value(CListCtrlEx* list, int row, int column, const char* name) {
    return list->model()
        ->index(row, column)
        .data(kivo::skin::kRowValuesRole)
        .toMap()
        .value(QLatin1String(name))
        .toString();
}
QString Style(CListCtrlEx* list, int row, int column) {
    return list->model()->index(row, column).data(kivo::skin::kRowStyleRole).toString();
}
QVariant Progress(CListCtrlEx* list, int row) {
    return list->model()->index(row, 1).data(kivo::skin::kRowProgressRole);
}
bool FailMark(CListCtrlEx* list, int row) {
    return list->model()
        ->index(row, 0)
        .data(kivo::skin::kRowVisibleRole)
        .toMap()
        .value(QStringLiteral("item.status.fail"))
        .toBool();
}

stTransItemData Task(int32_t id, int32_t type, int32_t state, std::wstring name, int64_t size = 0,
                     int64_t done = 0) {
    stTransItemData item;
    item.taskId = id;
    item.taskType = type;
    item.state = state;
    item.localFileName = std::move(name);
    item.fileSize = size;
    item.doneSize = done;
    item.workspaceId = L"ws1";
    return item;
}

std::string ReadFile(const std::wstring& path) {
    std::ifstream in(kivo::platform::WideToUtf8(path));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

struct Upload {
    std::wstring path, workspace, cloudFolder;
    bool operator==(const Upload&) const = default;
};
struct Download {
    std::wstring path, workspace, file;
    int64_t size;
    int revision, isFolder;
    bool operator==(const Download&) const = default;
};

class TransList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(
            dsLoadSkin(QStringLiteral(KIVO_SKIN_SOURCE "/KivoSkin.dat").toStdWString().c_str(), 1),
            0);
        logPath_ = kivo::test::OpenPrivateLog();
    }

    void SetUp() override {
        TransferEngineCalls calls;
        calls.uploadFileByFolderPath = [this](const wchar_t* path, const wchar_t* ws,
                                              const wchar_t* folder) {
            uploads.push_back({path, ws, folder});
            return 0;
        };
        calls.downloadFileById = [this](const wchar_t* path, const wchar_t* ws, const wchar_t* file,
                                        const int64_t& size, int revision, int isFolder) {
            downloads.push_back({path, ws, file, size, revision, isFolder});
            return 0;
        };
        calls.getErrorMsg = [this](int code, wchar_t* buffer, uint32_t size) {
            auto it = errorTexts.find(code);
            if (it == errorTexts.end() || it->second.size() + 1 > size) return 0;
            std::wcscpy(buffer, it->second.c_str());
            return 1;
        };
        dlg = std::make_unique<CTransListDlg>(nullptr, calls);
        dlg->SetTickSourceForTesting([this] { return tick; });
        dlg->SetUrlOpenerForTesting([this](const QUrl& url) {
            opened.push_back(url);
            return openerResult;
        });
        dlg->SetMessageBoxForTesting([this](const QString& text) { boxes.push_back(text); });
        dlg->InitDialog();
        running = dlg->TransferringList();
        finished = dlg->FinishedList();
    }
    void TearDown() override { kivo::platform::SetWallClockForTesting({}); }

    // Hands `item` over as the engine's thread does and lets the window redraw.
    void Notify(const stTransItemData& item) {
        dlg->ApplyTaskNotify(item);
        Deliver();
    }
    void Deliver() { QCoreApplication::sendPostedEvents(dlg.get(), 0); }
    std::string Log() const { return ReadFile(logPath_); }

    static inline std::wstring logPath_;
    uint32_t tick = 50000;
    bool openerResult = true;
    std::map<int, std::wstring> errorTexts;
    std::vector<Upload> uploads;
    std::vector<Download> downloads;
    std::vector<QUrl> opened;
    std::vector<QString> boxes;
    std::unique_ptr<CTransListDlg> dlg;
    CListCtrlEx* running = nullptr;
    CListCtrlEx* finished = nullptr;
};

TEST_F(TransList, TheFirstNotificationShowsTheNameThenBarAndTextsFollow) {
    constexpr int64_t MiB = 1048576;
    Notify(Task(7, 0, 0, L"报告.pdf", 4 * MiB, 0));
    ASSERT_EQ(running->GetItemCount(), 1);
    EXPECT_EQ(running->GetItemData(0), 7);
    EXPECT_EQ(Value(running, 0, 1, "filename"), QStringLiteral("报告.pdf"));
    EXPECT_EQ(Style(running, 0, 0), QStringLiteral("column0"));
    EXPECT_EQ(Style(running, 0, 1), QStringLiteral("column1"));
    EXPECT_TRUE(Value(running, 0, 1, "desc").isEmpty());
    EXPECT_FALSE(Progress(running, 0).isValid());

    // Each step: the notification, the tick it arrives at, the text and bar it leaves.
    const struct Step {
        int state;
        int64_t size, done;
        uint32_t tick;
        const char* desc;
        int percent;
    } steps[] = {
        // No speed before a previous progress time exists.
        {1, 4 * MiB, 1 * MiB, 51000, "1.00M/4.00M    0B/s", 25},
        // 1 MiB in (999 + 1) ms.
        {1, 4 * MiB, 2 * MiB, 51999, "2.00M/4.00M    1.00M/s", 50},
        // 512 KiB in 2 s; the percentage is truncated.
        {1, 4 * MiB, 2 * MiB + 512 * 1024 + 100, 53998, "2.50M/4.00M    256.05K/s", 62},
        // Waiting and stopped tasks show no speed.
        {3, 4 * MiB, 3 * MiB, 54000, "3.00M/4.00M", 75},
        {0, 0, 0, 55000, "0B/0B", 100},
    };
    for (const Step& s : steps) {
        tick = s.tick;
        Notify(Task(7, 0, s.state, L"报告.pdf", s.size, s.done));
        ASSERT_EQ(running->GetItemCount(), 1);
        EXPECT_EQ(Value(running, 0, 1, "desc"), QString::fromUtf8(s.desc)) << s.desc;
        EXPECT_EQ(Progress(running, 0).toInt(), s.percent) << s.desc;
    }
    EXPECT_EQ(finished->GetItemCount(), 0);
}

TEST_F(TransList, FinishedTasksMoveToTheFinishedListOnceWithTheirTime) {
    const auto when = std::chrono::system_clock::from_time_t(1700000000);
    kivo::platform::SetWallClockForTesting([when] { return when; });
    const QString doneText =
        Q(kivo::present::FormatTimeText(std::chrono::system_clock::to_time_t(when)));

    // A folder download: waiting, then done, straight to the finished list with its links.
    Notify(Task(1, 1, 0, L"Docs"));
    ASSERT_EQ(running->GetItemCount(), 1);
    Notify(Task(1, 1, 2, L"Docs"));
    EXPECT_EQ(running->GetItemCount(), 0);
    ASSERT_EQ(finished->GetItemCount(), 1);
    EXPECT_EQ(finished->GetItemData(0), 1);
    EXPECT_EQ(Value(finished, 0, 1, "filename"), QStringLiteral("Docs"));
    EXPECT_EQ(Style(finished, 0, 2), QStringLiteral("column2_openlnk"));
    EXPECT_EQ(Value(finished, 0, 1, "DoneTimer"), doneText);

    // A task whose first notification is already done goes straight there; an upload gets
    // no links.
    Notify(Task(2, 0, 2, L"up.txt", 10, 10));
    EXPECT_EQ(running->GetItemCount(), 0);
    ASSERT_EQ(finished->GetItemCount(), 2);
    EXPECT_EQ(finished->GetItemData(0), 2);  // newest on top
    EXPECT_TRUE(Style(finished, 0, 2).isEmpty());

    // Notifications the window has not drawn yet: every refresh finds the task done, and it
    // still gets one finished row.
    for (int state : {0, 1, 1, 2}) dlg->ApplyTaskNotify(Task(3, 1, state, L"c.bin", 10, 5));
    Deliver();
    EXPECT_EQ(running->GetItemCount(), 0);
    EXPECT_EQ(finished->GetItemCount(), 3);
    EXPECT_EQ(finished->FindItemByData(3), 0);

    // A message for a task the window never heard of does nothing.
    dlg->RefreshTaskRow(99);
    EXPECT_EQ(finished->GetItemCount(), 3);
}

TEST_F(TransList, FailedRowsShowTheirReasonTheMarkAndRetry) {
    errorTexts[12029] = L"Cannot connect to the server\r\n";
    errorTexts[5] = L" \r\n";
    const std::wstring network = kivo::LoadString(113);
    const struct Case {
        int code;
        const wchar_t* response;
        std::wstring reason;
    } cases[] = {
        {18001, LR"({"message":"空间容量不足","result":"fail"})", L"空间容量不足"},
        {18001, LR"({"result":"fail"})", network},  // no message text
        {18001, L"<html>bad gateway</html>", network},
        {18001, LR"({"message":"","result":"fail"})", network},
        {12029, L"", L"Cannot connect to the server"},
        {31, L"", network},  // no text for the code
        {5, L"", network},   // only blanks
    };
    int id = 100;
    for (const Case& c : cases) {
        stTransItemData item = Task(++id, 0, 0, L"f.txt", 100, 0);
        Notify(item);
        item.state = 4;
        item.errorCode = c.code;
        item.responseText = c.response;
        Notify(item);
        const int row = running->FindItemByData(id);
        ASSERT_GE(row, 0);
        EXPECT_EQ(Value(running, row, 1, "desc"), Q(kivo::FormatString(107, c.reason))) << c.code;
        EXPECT_EQ(Style(running, row, 2), QStringLiteral("column2_retry"));
        EXPECT_TRUE(FailMark(running, row));
        EXPECT_NE(Log().find("传输失败: " + std::to_string(c.code)), std::string::npos) << c.code;
    }
    EXPECT_EQ(Value(running, 0, 1, "desc"), QStringLiteral("传输失败:请检查网络或与管理员联系"));
    EXPECT_TRUE(dlg->AreAllTransfersDone());
}

TEST_F(TransList, OtherCodesReadTheEngineMessageTable) {
    // The window's own engine calls: the reason is the engine's text for the code.
    dlg = std::make_unique<CTransListDlg>();
    dlg->InitDialog();
    running = dlg->TransferringList();
    wchar_t text[1024] = {};
    ASSERT_EQ(CLOUD_DOC_UD::GetErrorMsg(112, text, 1024), 1);
    ASSERT_NE(text[0], L'\0');
    stTransItemData item = Task(5, 1, 0, L"big.iso", 10, 0);
    Notify(item);
    item.state = 4;
    item.errorCode = 112;
    Notify(item);
    // The engine's text ends with a line break, which the one-line row leaves out.
    std::wstring reason = text;
    ASSERT_EQ(reason.substr(reason.size() - 2), L"\r\n");
    reason.resize(reason.size() - 2);
    EXPECT_EQ(Value(running, 0, 1, "desc"), Q(kivo::FormatString(107, reason)));
}

TEST_F(TransList, RetryUploadsAFileOfAFolderWalkIntoItsCloudFolder) {
    stTransItemData item = Task(11, 0, 0, L"b.txt", 3, 0);
    Notify(item);
    Notify(Task(12, 0, 0, L"other.txt", 3, 0));  // on top of task 11
    item.state = 4;
    item.errorCode = 18001;
    item.localFolder = L"/home/u/Upload/Work/Sub/";
    item.cloudFolderPath = L"/Docs/Work/Sub";
    Notify(item);
    ASSERT_EQ(running->FindItemByData(11), 1);

    dlg->RetryFailedTask(2);  // no such row
    dlg->RetryFailedTask(-1);
    EXPECT_TRUE(uploads.empty());

    dlg->RetryFailedTask(1);
    const std::vector<Upload> expected = {
        {L"/home/u/Upload/Work/Sub/b.txt", L"ws1", L"/Docs/Work/Sub"}};
    EXPECT_EQ(uploads, expected);
    EXPECT_EQ(running->FindItemByData(11), -1);
    EXPECT_EQ(running->GetItemCount(), 1);
    EXPECT_FALSE(dlg->GetTaskItem(11).has_value());
    EXPECT_NE(Log().find("重试上传：/home/u/Upload/Work/Sub/b.txt to: /Docs/Work/Sub"),
              std::string::npos);
    // The new task comes back under its own id with its first notification.
    Notify(Task(13, 0, 0, L"b.txt", 3, 0));
    EXPECT_EQ(running->GetItemData(0), 13);
}

TEST_F(TransList, RetryDownloadsOnlyAFileTheModelStillHas) {
    auto kernel = IVQKernel::GetInstance();
    {
        std::lock_guard model(kernel->GetModelLock());
        WorkSpaceElement ws;
        ws.id = "ws1";
        ws.name = L"工作空间";
        kernel->GetWorkSpacePtr()->insertNode(ws);
    }
    stTransItemData item = Task(21, 1, 0, L"plan.dwg", 500, 0);
    item.cloudFileId = L"file-21";
    Notify(item);
    item.state = 4;
    item.errorCode = 12030;
    item.localFolder = L"/home/u/Kivo云/";
    Notify(item);

    dlg->RetryFailedTask(0);  // not in the model: nothing happens
    EXPECT_TRUE(downloads.empty());
    EXPECT_EQ(running->FindItemByData(21), 0);
    EXPECT_TRUE(dlg->GetTaskItem(21).has_value());

    {
        std::lock_guard model(kernel->GetModelLock());
        auto info = std::make_shared<ZULFileInfo>();
        info->id = "file-21";
        info->workspaceId = "ws1";
        info->fileName = L"plan.dwg";
        info->size = 777;
        info->revisionNumber = 4;
        kernel->GetWorkSpacePtr()->AddFileNode("ws1", info);
    }
    dlg->RetryFailedTask(0);  // the node's current size and version
    const std::vector<Download> expected = {
        {L"/home/u/Kivo云/plan.dwg", L"ws1", L"file-21", 777, 4, 0}};
    EXPECT_EQ(downloads, expected);
    EXPECT_EQ(running->GetItemCount(), 0);
    EXPECT_NE(Log().find("重试下载：/home/u/Kivo云/plan.dwg"), std::string::npos);

    {  // the file leaves the model again: a second failure of it is not retried
        std::lock_guard model(kernel->GetModelLock());
        kernel->GetWorkSpacePtr()->DelFileNode("ws1", "file-21");
    }
    item.taskId = 22;
    item.state = 0;
    Notify(item);
    item.state = 4;
    Notify(item);
    dlg->RetryFailedTask(0);
    EXPECT_EQ(downloads.size(), 1u);
}

TEST_F(TransList, AllTransfersAreDoneUnlessOneWaitsOrRuns) {
    // Each case: notifications as (task id, state), in order.
    const struct Case {
        std::vector<std::pair<int, int>> notes;
        bool done;
    } cases[] = {
        {{}, true},
        {{{1, 3}, {2, 4}}, true},
        {{{1, 2}, {2, 3}, {3, 4}}, true},
        {{{1, 3}, {2, 4}, {3, 0}}, false},
        {{{1, 2}, {2, 1}}, false},
        {{{1, 0}, {1, 1}, {1, 1}, {1, 2}}, true},
        {{{1, 0}, {2, 0}, {1, 1}, {1, 4}, {2, 1}}, false},
        {{{1, 0}, {2, 0}, {1, 1}, {1, 4}, {2, 1}, {2, 2}}, true},
    };
    for (const Case& c : cases) {
        dlg = std::make_unique<CTransListDlg>(nullptr, TransferEngineCalls{});
        for (const auto& [id, state] : c.notes) dlg->ApplyTaskNotify(Task(id, 0, state, L"x"));
        EXPECT_EQ(dlg->AreAllTransfersDone(), c.done) << c.notes.size();
    }
    // A retried task leaves the count with its item (the window was never shown: its rows
    // keep their task ids all the same).
    Notify(Task(9, 0, 1, L"r.txt"));
    ASSERT_EQ(dlg->TransferringList()->FindItemByData(9), 0);
    EXPECT_FALSE(dlg->AreAllTransfersDone());
    dlg->RetryFailedTask(0);
    EXPECT_TRUE(dlg->AreAllTransfersDone());
}

TEST_F(TransList, OpensAFinishedFileOrSaysItCannot) {
    const fs::path folder = fs::path(kivo::test::TestHome()) / "downloads";
    fs::create_directories(folder);
    std::ofstream(folder / "ok.txt") << "ok";
    stTransItemData item = Task(31, 1, 2, L"ok.txt", 2, 2);
    item.localFolder = kivo::platform::Utf8ToWide(folder.string()) + L"//";
    Notify(item);
    item.taskId = 32;
    item.localFileName = L"gone.txt";
    Notify(item);  // row 0: gone.txt, row 1: ok.txt

    dlg->OpenDoneFile(1);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QString::fromStdString((folder / "ok.txt").string())));
    EXPECT_TRUE(boxes.empty());

    dlg->OpenDoneFile(0);
    const QString gone = QString::fromStdString((folder / "gone.txt").string());
    ASSERT_EQ(boxes.size(), 1u);
    EXPECT_EQ(boxes[0], QStringLiteral("不能打开文件:\n") + gone);
    EXPECT_EQ(opened.size(), 1u);

    openerResult = false;  // the desktop has no application for it
    dlg->OpenDoneFile(1);
    EXPECT_EQ(boxes.size(), 2u);

    dlg->OpenDoneFile(2);  // no such row
    EXPECT_EQ(boxes.size(), 2u);
}

TEST_F(TransList, WithoutAFileManagerTheFolderIsOpened) {
    // The tests run without a session bus: the window falls back to opening the folder,
    // later, on its own thread's message loop.
    stTransItemData item = Task(41, 1, 2, L"a.txt", 1, 1);
    item.localFolder = L"/tmp/somewhere/";
    Notify(item);
    dlg->OpenDoneFolder(0);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return !opened.empty(); }));
    EXPECT_EQ(opened[0], QUrl::fromLocalFile(QStringLiteral("/tmp/somewhere")));
}

TEST_F(TransList, ClicksOnTheRowsReachTheHandlers) {
    dlg->show();
    dlg->ShowTransferringTab();
    stTransItemData item = Task(51, 0, 0, L"c.txt", 1, 0);
    Notify(item);
    item.state = 4;
    item.errorCode = 18001;
    item.localFolder = L"/src/";
    item.cloudFolderPath = L"/Docs";
    Notify(item);
    QCoreApplication::processEvents();
    const QModelIndex cell = running->model()->index(0, 2);
    const auto elements =
        running->RowDelegate()->Elements(running->visualRect(cell), Style(running, 0, 2));
    ASSERT_EQ(elements.size(), 1u);
    QTest::mouseClick(running->viewport(), Qt::LeftButton, {}, elements[0].rect.center());
    Deliver();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, L"/src/c.txt");
    dlg->hide();
}

TEST_F(TransList, TabsLayoutAndClosingHides) {
    dlg->resize(700, 500);
    dlg->show();
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->windowTitle(), QStringLiteral("传输列表"));
    // Shown on the finished tab.
    EXPECT_TRUE(dlg->FinishedTab()->isChecked());
    EXPECT_TRUE(finished->isVisible());
    EXPECT_FALSE(running->isVisible());

    QTest::mouseClick(dlg->TransferringTab(), Qt::LeftButton);
    EXPECT_TRUE(dlg->TransferringTab()->isChecked());
    EXPECT_FALSE(dlg->FinishedTab()->isChecked());
    EXPECT_TRUE(running->isVisible());
    EXPECT_FALSE(finished->isVisible());
    QTest::mouseClick(dlg->FinishedTab(), Qt::LeftButton);
    EXPECT_TRUE(finished->isVisible());

    // The skin's client area starts under its 40-pixel caption.
    QRect client;
    dsGetClientRect(dlg.get(), &client);
    EXPECT_EQ(client, QRect(0, 40, 700, 460));
    EXPECT_EQ(dlg->TransferringTab()->geometry(), QRect(0, 40, 350, 40));
    EXPECT_EQ(dlg->FinishedTab()->geometry(), QRect(350, 40, 350, 40));
    EXPECT_EQ(running->geometry(), QRect(1, 80, 697, 500 - 43 - 80));
    EXPECT_EQ(finished->geometry(), running->geometry());
    dlg->resize(801, 600);
    QCoreApplication::processEvents();
    EXPECT_EQ(dlg->FinishedTab()->geometry(), QRect(400, 40, 400, 40));
    EXPECT_EQ(finished->geometry(), QRect(1, 80, 798, 600 - 43 - 80));
    EXPECT_EQ(finished->GetColumnWidth(0), 58);
    EXPECT_EQ(finished->GetColumnWidth(2), 150);

    for (QWidget* w : std::initializer_list<QWidget*>{dlg->TransferringTab(), dlg->FinishedTab(),
                                                      running, finished})
        EXPECT_FALSE(w->accessibleName().isEmpty());

    QPointer<CTransListDlg> alive(dlg.get());
    dlg->close();
    QCoreApplication::processEvents();
    EXPECT_TRUE(alive);
    EXPECT_FALSE(dlg->isVisible());
}

TEST_F(TransList, NotificationsFromTheEngineThreadArriveInOrder) {
    constexpr int kTasks = 300;
    std::thread engine([&] {
        for (int id = 1; id <= kTasks; ++id) {
            dlg->ApplyTaskNotify(Task(id, 0, 0, L"f" + std::to_wstring(id), 4096, 0));
            dlg->ApplyTaskNotify(Task(id, 0, 1, L"f" + std::to_wstring(id), 4096, 2048));
            if (id % 3 != 0)
                dlg->ApplyTaskNotify(Task(id, 0, 2, L"f" + std::to_wstring(id), 4096, 4096));
        }
    });
    // The UI keeps drawing while the engine thread hands its notifications over.
    ASSERT_TRUE(kivo::test::WaitFor([&] {
        return finished->GetItemCount() == kTasks - kTasks / 3 &&
               running->GetItemCount() == kTasks / 3;
    }));
    engine.join();
    Deliver();
    EXPECT_FALSE(dlg->AreAllTransfersDone());
    for (int row = 0; row < running->GetItemCount(); ++row) {
        EXPECT_EQ(running->GetItemData(row) % 3, 0);
        EXPECT_EQ(Value(running, row, 1, "desc").left(10), QStringLiteral("2.00K/4.00"));
    }
}

}  // namespace
