// The transfer list window: rows from notifications (name first, then bar and texts, the
// move to the finished list), failure reasons, retry, pause / start / remove, the history of
// earlier runs, open file and folder, the exit check, tabs, layout and hiding, and
// notifications from another thread.

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <gtest/gtest.h>

#include <QPointer>
#include <QPushButton>
#include <QTest>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <list>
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
#include "ui/message_event.h"
#include "ui/trans_list_dlg.h"
#include "ui/trans_list_messages.h"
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
// A per-task call of the engine: which one and the task id.
struct Control {
    std::string call;
    int taskId;
    bool operator==(const Control&) const = default;
};
std::ostream& operator<<(std::ostream& out, const Control& c) {
    return out << c.call << "(" << c.taskId << ")";
}

CLOUD_DOC_UD::CloudDocDoneTaskInfo Done(int32_t id, int32_t type, std::wstring time,
                                        std::wstring path, std::wstring cloud, int64_t size) {
    CLOUD_DOC_UD::CloudDocDoneTaskInfo done;
    done.taskId = id;
    done.taskType = type;
    done.doneTime = std::move(time);
    done.workspaceId = L"ws1";
    done.cloudFileInfo = std::move(cloud);
    done.localFullPathName = std::move(path);
    done.fileSize = size;
    done.revision = 1;
    return done;
}

class TransList : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        ASSERT_EQ(
            dsLoadSkin(QStringLiteral(KIVO_SKIN_SOURCE "/KivoSkin.dat").toStdWString().c_str(), 1),
            0);
        logPath_ = kivo::test::OpenPrivateLog();
    }

    void SetUp() override {
        dlg = std::make_unique<CTransListDlg>(nullptr, Calls());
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

    // Stand-ins of the engine that record what the window asks of it.
    TransferEngineCalls Calls() {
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
        calls.startTask = [this](int id) {
            controls.push_back({"StartTask", id});
            return 1;
        };
        calls.stopTask = [this](int id) {
            controls.push_back({"StopTask", id});
            return 1;
        };
        calls.deleteTask = [this](int id) {
            controls.push_back({"DeleteTask", id});
            if (onDelete) onDelete(id);
            return 1;
        };
        calls.loadHistoryDoneTasks = [this](std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo>& tasks) {
            tasks.insert(tasks.end(), history.begin(), history.end());
            ++historyLoads;
            return 1;
        };
        return calls;
    }

    // Hands `item` over as the engine's thread does and lets the window redraw.
    void Notify(const stTransItemData& item) {
        dlg->ApplyTaskNotify(item);
        Deliver();
    }
    void Deliver() { QCoreApplication::sendPostedEvents(dlg.get(), 0); }
    // Posts one of the window's messages as a row's button does, and lets the window act.
    void Post(unsigned message, int row) {
        QCoreApplication::postEvent(
            dlg.get(), new kivo::ui::CMessageEvent(message, static_cast<uintptr_t>(row), 0));
        Deliver();
    }
    // The clickable elements that `row` of the running list offers.
    std::vector<QString> Offered(int row) const {
        std::vector<QString> names;
        for (const auto& e : kivo::ui::CTransRowDelegate::ElementsOfStyle(Style(running, row, 2)))
            names.push_back(e.name);
        return names;
    }
    std::string Log() const { return ReadFile(logPath_); }

    static inline std::wstring logPath_;
    uint32_t tick = 50000;
    bool openerResult = true;
    std::map<int, std::wstring> errorTexts;
    std::vector<Upload> uploads;
    std::vector<Download> downloads;
    std::vector<QUrl> opened;
    std::vector<QString> boxes;
    std::vector<Control> controls;
    std::function<void(int)> onDelete;
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> history;
    int historyLoads = 0;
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

// Notes that reach the window before it draws are drawn together, after their last state: a
// task that failed (or stopped) before its row was drawn shows it; a task with one note shows
// its name alone.
TEST_F(TransList, NotesDeliveredTogetherShowTheLastState) {
    stTransItemData failed = Task(201, 0, 0, L"failed.txt", 100, 0);
    dlg->ApplyTaskNotify(failed);
    failed.state = 4;
    failed.errorCode = 18001;
    failed.responseText = LR"({"message":"空间容量不足","result":"fail"})";
    dlg->ApplyTaskNotify(failed);
    stTransItemData paused = Task(202, 1, 0, L"paused.bin", 100, 0);
    dlg->ApplyTaskNotify(paused);
    paused.state = 1;
    paused.doneSize = 40;
    dlg->ApplyTaskNotify(paused);
    paused.state = 3;
    dlg->ApplyTaskNotify(paused);
    dlg->ApplyTaskNotify(Task(203, 0, 0, L"first.txt", 100, 0));  // one note: the name alone
    Deliver();

    const int failedRow = running->FindItemByData(201);
    ASSERT_GE(failedRow, 0);
    EXPECT_EQ(Value(running, failedRow, 1, "desc"), Q(kivo::FormatString(107, L"空间容量不足")));
    EXPECT_TRUE(FailMark(running, failedRow));
    const int pausedRow = running->FindItemByData(202);
    ASSERT_GE(pausedRow, 0);
    EXPECT_EQ(Value(running, pausedRow, 1, "desc"), QStringLiteral("40B/100B"));
    const int firstRow = running->FindItemByData(203);
    ASSERT_GE(firstRow, 0);
    EXPECT_TRUE(Value(running, firstRow, 1, "desc").isEmpty());
}

// With a pace set, notes that come sooner than the interval after a refresh wait for its end
// and are then drawn together.
TEST_F(TransList, APacedListDrawsLaterNotesWhenTheIntervalHasPassed) {
    dlg->SetRefreshIntervalMs(2000);
    Notify(Task(301, 1, 0, L"paced.bin", 100, 0));
    const int row = running->FindItemByData(301);
    ASSERT_GE(row, 0);
    Notify(Task(301, 1, 1, L"paced.bin", 100, 30));
    Notify(Task(301, 1, 1, L"paced.bin", 100, 60));
    EXPECT_TRUE(Value(running, row, 1, "desc").isEmpty()) << "drawn before the interval ended";
    ASSERT_TRUE(kivo::test::WaitFor(
        [&] { return Value(running, row, 1, "desc").startsWith(QStringLiteral("60B/100B")); }));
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

TEST_F(TransList, RowsOfferTheButtonsOfTheirState) {
    const std::vector<QString> doing = {"btn_pause", "btn_remove"};
    const std::vector<QString> stopped = {"btn_start", "btn_remove"};
    const std::vector<QString> failed = {"retry", "btn_start", "btn_remove"};
    // Each case: the states of one task's notes, in order; what its row offers after them and
    // whether it carries the failed mark.
    const struct Case {
        std::vector<int> states;
        std::vector<QString> offered;
        bool failMark;
    } cases[] = {
        {{0}, doing, false},  // the first note already offers the buttons
        {{1}, doing, false},
        {{3}, stopped, false},
        {{0, 1}, doing, false},
        {{0, 1, 3}, stopped, false},
        {{0, 4}, failed, true},
        {{0, 1, 4, 0}, doing, false},  // started again: the failure is gone
        {{0, 4, 0, 1}, doing, false},
        {{0, 3, 0, 1, 3}, stopped, false},
        {{0, 4, 0, 4}, failed, true},
    };
    int id = 300;
    for (const Case& c : cases) {
        ++id;
        for (int state : c.states) {
            stTransItemData item = Task(id, 1, state, L"x.bin", 100, 40);
            if (state == 4) item.errorCode = 12029;
            Notify(item);
        }
        const int row = running->FindItemByData(id);
        ASSERT_GE(row, 0) << id;
        EXPECT_EQ(Offered(row), c.offered) << id;
        EXPECT_EQ(FailMark(running, row), c.failMark) << id;
    }
    // Finished rows offer none of them.
    Notify(Task(400, 1, 2, L"done.bin", 1, 1));
    for (const auto& e : kivo::ui::CTransRowDelegate::ElementsOfStyle(Style(finished, 0, 2)))
        EXPECT_FALSE(e.name.startsWith(QLatin1String("btn_"))) << e.name.toStdString();
}

TEST_F(TransList, PauseAndStartCallTheEngineForTheRowsTaskWhenTheRowOffersThem) {
    // Rows from the top: 64 stopped, 63 failed, 62 running, 61 waiting.
    Notify(Task(61, 1, 0, L"a.bin", 100, 0));
    Notify(Task(62, 0, 1, L"b.bin", 100, 10));
    Notify(Task(62, 0, 1, L"b.bin", 100, 20));
    Notify(Task(63, 1, 0, L"c.bin", 100, 0));
    stTransItemData failedItem = Task(63, 1, 4, L"c.bin", 100, 0);
    failedItem.errorCode = 12029;
    Notify(failedItem);
    Notify(Task(64, 0, 1, L"d.bin", 100, 0));
    Notify(Task(64, 0, 3, L"d.bin", 100, 50));
    ASSERT_EQ(running->GetItemCount(), 4);
    const auto row = [&](int id) { return running->FindItemByData(id); };

    using kivo::ui::WM_PAUSE_TRANSFER;
    using kivo::ui::WM_START_TRANSFER;
    // Each case: the message, the task whose row it names, and the call it makes (if any).
    const struct Case {
        unsigned message;
        int taskId;
        std::vector<Control> calls;
    } cases[] = {
        {WM_PAUSE_TRANSFER, 61, {{"StopTask", 61}}},
        {WM_PAUSE_TRANSFER, 62, {{"StopTask", 62}}},
        {WM_PAUSE_TRANSFER, 63, {}},  // failed: nothing to pause
        {WM_PAUSE_TRANSFER, 64, {}},  // already stopped
        {WM_START_TRANSFER, 63, {{"StartTask", 63}}},
        {WM_START_TRANSFER, 64, {{"StartTask", 64}}},
        {WM_START_TRANSFER, 61, {}},  // waiting: nothing to start
        {WM_START_TRANSFER, 62, {}},
    };
    for (const Case& c : cases) {
        controls.clear();
        Post(c.message, row(c.taskId));
        EXPECT_EQ(controls, c.calls) << std::hex << c.message << std::dec << " " << c.taskId;
    }
    // Rows that do not exist.
    controls.clear();
    for (unsigned message : {WM_PAUSE_TRANSFER, WM_START_TRANSFER, kivo::ui::WM_REMOVE_TRANSFER}) {
        Post(message, 4);
        Post(message, -1);
    }
    EXPECT_TRUE(controls.empty());

    // The engine's notes redraw the rows; the window does not change them ahead of it.
    EXPECT_EQ(Offered(row(62)), (std::vector<QString>{"btn_pause", "btn_remove"}));
    Notify(Task(62, 0, 3, L"b.bin", 100, 20));
    EXPECT_EQ(Offered(row(62)), (std::vector<QString>{"btn_start", "btn_remove"}));
    EXPECT_EQ(Value(running, row(62), 1, "desc"), QStringLiteral("20B/100B"));
    EXPECT_EQ(Progress(running, row(62)).toInt(), 20);
    // A started download goes on from what it had.
    Notify(Task(64, 0, 0, L"d.bin", 100, 50));
    Notify(Task(64, 0, 1, L"d.bin", 100, 60));
    EXPECT_EQ(Progress(running, row(64)).toInt(), 60);
    EXPECT_EQ(running->GetItemCount(), 4);
}

TEST_F(TransList, TheNetworksReturnStartsOnlyTasksThatFailedOnANetworkError) {
    // Each case: the task's state and, when failed, its code; whether the return starts it.
    const struct Case {
        int32_t id;
        int state;
        int code;
        bool started;
    } cases[] = {
        {201, 4, 12029, true},   // no connection
        {202, 4, 12002, true},   // timed out
        {203, 4, 12007, true},   // name not resolved
        {204, 4, 12030, true},   // connection aborted
        {205, 4, 12031, true},   // connection reset
        {206, 4, 404, false},    // the file is gone on the server
        {207, 4, 18001, false},  // refused by the server
        {208, 4, 18002, false},
        {209, 4, 112, false},  // disk full
        {210, 4, 0, false},
        {211, 1, 12029, false},  // running, waiting and stopped tasks are left alone
        {212, 0, 12029, false},
        {213, 3, 12029, false},
    };
    for (const Case& c : cases) {
        stTransItemData item = Task(c.id, c.id % 2, 1, L"f" + std::to_wstring(c.id), 100, 30);
        Notify(item);
        item.state = c.state;
        item.errorCode = c.code;
        Notify(item);
    }
    // A failed task that has moved on to the finished list is not started again either.
    stTransItemData done = Task(220, 1, 4, L"done.bin", 100, 0);
    done.errorCode = 12029;
    Notify(done);
    done.state = 2;
    Notify(done);
    ASSERT_EQ(running->GetItemCount(), static_cast<int>(std::size(cases)));

    std::vector<Control> expected;
    for (int row = 0; row < running->GetItemCount(); ++row) {
        const int id = static_cast<int>(running->GetItemData(row));
        for (const Case& c : cases)
            if (c.id == id && c.started) expected.push_back({"StartTask", id});
    }
    controls.clear();
    EXPECT_EQ(dlg->RetryNetworkFailures(), 5);
    EXPECT_EQ(controls, expected);
    EXPECT_NE(Log().find("网络恢复，重新开始传输：5/5"), std::string::npos);

    // Only the tasks the engine acted on count; nothing failed on the network: nothing starts.
    controls.clear();
    dlg = std::make_unique<CTransListDlg>(nullptr, [&] {
        TransferEngineCalls calls = Calls();
        calls.startTask = [&](int id) {
            controls.push_back({"StartTask", id});
            return id == 201 ? 0 : 1;
        };
        return calls;
    }());
    dlg->InitDialog();
    running = dlg->TransferringList();
    finished = dlg->FinishedList();
    EXPECT_EQ(dlg->RetryNetworkFailures(), 0);
    EXPECT_TRUE(controls.empty());
    for (int32_t id : {201, 202}) {
        stTransItemData item = Task(id, 1, 4, L"g.bin", 100, 0);
        item.errorCode = 12029;
        Notify(item);
    }
    EXPECT_EQ(dlg->RetryNetworkFailures(), 1);
    EXPECT_EQ(controls, (std::vector<Control>{{"StartTask", 202}, {"StartTask", 201}}));
}

TEST_F(TransList, RemovedRowsStayGoneWhenTheTasksLastNotesArrive) {
    Notify(Task(71, 1, 0, L"keep.bin", 100, 0));
    Notify(Task(72, 1, 0, L"drop.bin", 100, 0));
    Notify(Task(72, 1, 1, L"drop.bin", 100, 30));
    Notify(Task(73, 0, 0, L"failed.txt", 10, 0));
    stTransItemData failedItem = Task(73, 0, 4, L"failed.txt", 10, 0);
    failedItem.errorCode = 12029;
    Notify(failedItem);
    ASSERT_FALSE(dlg->AreAllTransfersDone());

    // The engine stops the running task and tells so on its own thread while DeleteTask waits.
    onDelete = [this](int id) {
        std::thread notifier([&] { dlg->ApplyTaskNotify(Task(id, 1, 3, L"drop.bin", 100, 40)); });
        notifier.join();
    };
    // A progress note the window has not drawn yet is on its way as well.
    dlg->ApplyTaskNotify(Task(72, 1, 1, L"drop.bin", 100, 35));
    Post(kivo::ui::WM_REMOVE_TRANSFER, running->FindItemByData(72));
    EXPECT_EQ(controls, (std::vector<Control>{{"DeleteTask", 72}}));
    EXPECT_EQ(running->FindItemByData(72), -1);
    EXPECT_FALSE(dlg->GetTaskItem(72).has_value());
    Deliver();
    Notify(Task(72, 1, 3, L"drop.bin", 100, 40));  // a late stop note
    EXPECT_EQ(running->FindItemByData(72), -1);
    EXPECT_EQ(finished->FindItemByData(72), -1);
    EXPECT_FALSE(dlg->GetTaskItem(72).has_value());
    EXPECT_EQ(running->GetItemCount(), 2);
    EXPECT_FALSE(dlg->AreAllTransfersDone());  // 71 still waits

    // A failed row goes as well; the waiting one is the last to leave.
    onDelete = nullptr;
    Post(kivo::ui::WM_REMOVE_TRANSFER, running->FindItemByData(73));
    Post(kivo::ui::WM_REMOVE_TRANSFER, running->FindItemByData(71));
    EXPECT_EQ(controls,
              (std::vector<Control>{{"DeleteTask", 72}, {"DeleteTask", 73}, {"DeleteTask", 71}}));
    EXPECT_EQ(running->GetItemCount(), 0);
    EXPECT_TRUE(dlg->AreAllTransfersDone());
    Notify(Task(71, 1, 3, L"keep.bin", 100, 0));
    EXPECT_EQ(running->GetItemCount(), 0);
    EXPECT_TRUE(dlg->AreAllTransfersDone());
    // Other tasks still come and go as usual.
    Notify(Task(74, 1, 0, L"new.bin", 1, 0));
    EXPECT_EQ(running->FindItemByData(74), 0);
}

TEST_F(TransList, TheHistoryOfEarlierRunsFollowsThisRunsFinishedRows) {
    const fs::path folder = fs::path(kivo::test::TestHome()) / "history";
    fs::create_directories(folder);
    std::ofstream(folder / "older.txt") << "older";
    const std::wstring dir = kivo::platform::Utf8ToWide(folder.string());
    // The engine's history, newest first; task 45 finished in this run already.
    history = {
        Done(45, 1, L"2024-05-07 09:00:00", dir + L"/this-run.txt", L"f45", 5),
        Done(40, 1, L"2024-05-06 12:34:56", dir + L"/older.txt", L"f40", 5),
        Done(30, 0, L"2024-05-01 08:00:00", L"/home/u/a.doc", L"/Docs/Work/a.doc", 7),
        Done(20, 1, L"not a time", dir + L"/oldest.txt", L"f20", 1),
    };
    const auto when = std::chrono::system_clock::from_time_t(1800000000);
    kivo::platform::SetWallClockForTesting([when] { return when; });
    dlg = std::make_unique<CTransListDlg>(nullptr, Calls());
    dlg->SetUrlOpenerForTesting([this](const QUrl& url) {
        opened.push_back(url);
        return true;
    });
    running = dlg->TransferringList();
    finished = dlg->FinishedList();
    // Finished in this run before the window is first shown: 45, then 46.
    Notify(Task(45, 1, 0, L"this-run.txt", 5, 0));
    Notify(Task(45, 1, 2, L"this-run.txt", 5, 5));
    Notify(Task(46, 0, 2, L"up.txt", 3, 3));
    // 47's done note is still on its way when the window opens: it is not a history row.
    dlg->ApplyTaskNotify(Task(47, 1, 2, L"queued.txt", 9, 9));
    history.push_front(Done(47, 1, L"2024-05-08 10:00:00", dir + L"/queued.txt", L"f47", 9));
    historyLoads = 0;
    dlg->InitDialog();
    dlg->InitDialog();  // once only
    EXPECT_EQ(historyLoads, 1);
    Deliver();
    // A task finishing later goes on top.
    Notify(Task(48, 1, 2, L"later.txt", 2, 2));

    const std::vector<qintptr> order = {48, 47, 46, 45, 40, 30, 20};
    std::vector<qintptr> shown;
    for (int row = 0; row < finished->GetItemCount(); ++row)
        shown.push_back(finished->GetItemData(row));
    EXPECT_EQ(shown, order);
    const QString now =
        Q(kivo::present::FormatTimeText(std::chrono::system_clock::to_time_t(when)));
    EXPECT_EQ(Value(finished, 3, 1, "DoneTimer"), now);  // 45: this run's row, not the history's
    EXPECT_EQ(Value(finished, 4, 1, "filename"), QStringLiteral("older.txt"));
    EXPECT_EQ(Value(finished, 4, 1, "DoneTimer"), QStringLiteral("24-05-06 12:34"));
    EXPECT_EQ(Style(finished, 4, 2), QStringLiteral("column2_openlnk"));
    EXPECT_EQ(Value(finished, 5, 1, "filename"), QStringLiteral("a.doc"));
    EXPECT_EQ(Value(finished, 5, 1, "DoneTimer"), QStringLiteral("24-05-01 08:00"));
    EXPECT_TRUE(Style(finished, 5, 2).isEmpty());  // an upload: no links
    EXPECT_EQ(Value(finished, 6, 1, "DoneTimer"), QStringLiteral("not a time"));
    EXPECT_EQ(running->GetItemCount(), 0);
    EXPECT_TRUE(dlg->AreAllTransfersDone());

    // A history row opens its file like any finished row.
    dlg->OpenDoneFile(4);
    ASSERT_EQ(opened.size(), 1u);
    EXPECT_EQ(opened[0],
              QUrl::fromLocalFile(QString::fromStdString((folder / "older.txt").string())));
    const auto upload = dlg->GetTaskItem(30);
    ASSERT_TRUE(upload.has_value());
    EXPECT_EQ(upload->cloudFolderPath, L"/Docs/Work");
    EXPECT_EQ(upload->localFolder, L"/home/u/");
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
    auto centre = [&](const QString& name) {
        const QModelIndex controls = running->model()->index(0, 2);
        for (const auto& e : running->RowDelegate()->Elements(running->visualRect(controls),
                                                              Style(running, 0, 2))) {
            if (e.name == name) return e.rect.center();
        }
        ADD_FAILURE() << "no " << name.toStdString();
        return QPoint();
    };
    QTest::mouseClick(running->viewport(), Qt::LeftButton, {}, centre(QStringLiteral("btn_start")));
    Deliver();
    QTest::mouseClick(running->viewport(), Qt::LeftButton, {}, centre(QStringLiteral("retry")));
    Deliver();
    ASSERT_EQ(uploads.size(), 1u);
    EXPECT_EQ(uploads[0].path, L"/src/c.txt");
    EXPECT_EQ(controls, (std::vector<Control>{{"StartTask", 51}}));

    Notify(Task(52, 0, 1, L"d.txt", 10, 1));
    QCoreApplication::processEvents();
    QTest::mouseClick(running->viewport(), Qt::LeftButton, {}, centre(QStringLiteral("btn_pause")));
    Deliver();
    QTest::mouseClick(running->viewport(), Qt::LeftButton, {},
                      centre(QStringLiteral("btn_remove")));
    Deliver();
    EXPECT_EQ(controls,
              (std::vector<Control>{{"StartTask", 51}, {"StopTask", 52}, {"DeleteTask", 52}}));
    EXPECT_EQ(running->GetItemCount(), 0);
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
