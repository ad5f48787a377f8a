#pragma once
// The transfer list window "传输列表": tab "正在传输" (waiting, running, stopped and failed
// transfers) and tab "传输完成" (transfers finished while the program runs, newest first, and
// below them the engine's history of earlier runs). The desktop program's transfer callback
// hands every task notification to ApplyTaskNotify on the engine's notifier thread; the
// window keeps a copy per task under its lock and posts itself 0x8068, so the rows change
// only on the UI thread. From the rows the user pauses, starts again or removes a transfer,
// opens a downloaded file or its folder, or retries a failed transfer. Closing hides the
// window.

#include <ZUL.UploadDownload/CloudDocTypes.h>

#include <QElapsedTimer>
#include <QUrl>
#include <cstdint>
#include <functional>
#include <list>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <set>
#include <string>

#include "dialog_ex2.h"
#include "present/trans_item_data.h"

class QPushButton;
class QTimer;

namespace kivo::ui {

class CFileManagerClient;
class CListCtrlEx;

// The transfer engine's calls that the window makes (the engine's own functions unless a
// test puts stand-ins in).
struct TransferEngineCalls {
    std::function<int(const wchar_t* localPath, const wchar_t* workspaceId,
                      const wchar_t* cloudFolderPath)>
        uploadFileByFolderPath;
    std::function<int(const wchar_t* localPath, const wchar_t* workspaceId,
                      const wchar_t* cloudFileId, const int64_t& fileSize, int revision,
                      int isFolder)>
        downloadFileById;
    std::function<int(int errorCode, wchar_t* buffer, uint32_t bufferSize)> getErrorMsg;
    // Per-task control; 1 when the engine acted on the task. Its notes follow as usual.
    std::function<int(int taskId)> startTask;   // a stopped or failed task, queued again
    std::function<int(int taskId)> stopTask;    // a waiting or running task, paused
    std::function<int(int taskId)> deleteTask;  // stopped if needed and forgotten
    // Appends the finished transfers of the engine's history, newest first.
    std::function<int(std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo>& tasks)> loadHistoryDoneTasks;

    static TransferEngineCalls Engine();
};

class CTransListDlg : public CDialogEx2 {
    Q_OBJECT
public:
    explicit CTransListDlg(QWidget* parent = nullptr,
                           TransferEngineCalls engine = TransferEngineCalls::Engine());
    ~CTransListDlg() override;

    // Skins, lays out, inserts the columns, centres the window, adds the history rows and
    // shows "传输完成". Runs once; at the latest when the window is first shown (the engine
    // has opened its history by then).
    void InitDialog();

    // Any thread (the engine's notifier): stores the snapshot, computes the speed from the
    // previous one and posts 0x8068 with the task id.
    void ApplyTaskNotify(const stTransItemData& item);
    // Any thread: true when no task the window knows of is waiting (0) or running (1).
    bool AreAllTransfersDone() const;
    // Any thread: the window's copy of a task.
    std::optional<stTransItemData> GetTaskItem(int32_t taskId) const;

    // UI thread: the handlers of the window's messages.
    void RefreshTaskRow(int32_t taskId);
    // 0x8068: the rows whose tasks changed since the last one (and `taskId`).
    void RefreshPendingRows(int32_t taskId);
    // The shortest time between two refreshes of the rows: notes that come sooner are drawn
    // together when it has passed. 0 (the default): every 0x8068 refreshes at once.
    void SetRefreshIntervalMs(int ms) { refreshIntervalMs_ = ms; }
    void OpenDoneFile(int row);      // 0x806A, a row of the finished list
    void OpenDoneFolder(int row);    // 0x806B, a row of the finished list
    void RetryFailedTask(int row);   // 0x8075, a row of the running list
    void StartStoppedTask(int row);  // 0x8078, a row of the running list
    void PauseTask(int row);         // 0x8079, a row of the running list
    void RemoveTask(int row);        // 0x807A, a row of the running list
    // UI thread: starts again, through the engine, every task of the running list that failed
    // on a network error (the network has come back). Returns how many it started.
    int RetryNetworkFailures();
    void ShowTransferringTab();
    void ShowFinishedTab();

    QPushButton* TransferringTab() const { return transferringTab_; }
    QPushButton* FinishedTab() const { return finishedTab_; }
    CListCtrlEx* TransferringList() const { return transferringList_; }
    CListCtrlEx* FinishedList() const { return finishedList_; }

    // Stand-ins for tests: the millisecond tick of the speed, the desktop's opener of files
    // and folders, and the message box (which would wait for a click).
    void SetTickSourceForTesting(std::function<uint32_t()> tick);
    void SetUrlOpenerForTesting(std::function<bool(const QUrl&)> opener);
    void SetMessageBoxForTesting(std::function<void(const QString&)> show);

signals:
    // Emitted on the thread of the note (the engine's notifier thread), after the window's
    // lock is let go. A task has just ended: done (state 2) or failed (4), once per ending.
    void TransferEnded(int taskType, bool failed, const QString& fileName);
    // No task is waiting or running any more: after a note that ended a task or stopped the
    // last one, or after the last one was removed.
    void TransfersIdle();

protected:
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void closeEvent(QCloseEvent* event) override;

private:
    void Layout();
    int InsertTaskRow(CListCtrlEx* list, int row, const stTransItemData& item);
    void ShowFinished(int row, const stTransItemData& item, const std::wstring& when);
    void ShowControls(int row, int state);
    void LoadHistoryRows();
    void ShowFailure(int row, const stTransItemData& item);
    std::wstring FailureReason(const stTransItemData& item) const;
    std::optional<stTransItemData> ItemOfRow(CListCtrlEx* list, int row) const;
    void ShowMessage(const QString& text);

    TransferEngineCalls engine_;
    std::function<uint32_t()> tick_;
    std::function<bool(const QUrl&)> openUrl_;
    std::function<void(const QString&)> messageBox_;

    mutable std::mutex lock_;  // the map, and both lists while they change
    std::map<int32_t, std::shared_ptr<stTransItemData>> items_;
    // Tasks the user removed: their late notes (the engine's state 3) bring no row back.
    std::set<int32_t> removed_;
    int unfinished_ = 0;  // items in state 0 or 1, so the exit check needs no walk
    // Rows whose task changed since the last refresh, in the order of their notes. One
    // 0x8068 is on its way for all of them: a burst of notes wakes the UI thread once.
    std::vector<int32_t> pendingRows_;
    std::map<int32_t, int> pendingNotes_;  // notes per pending row
    bool refreshPosted_ = false;
    // UI thread: the pace of the refreshes.
    int refreshIntervalMs_ = 0;
    QElapsedTimer lastRefresh_;
    QTimer* refreshTimer_ = nullptr;
    int32_t deferredRow_ = 0;
    void OnRefreshMessage(int32_t taskId);

    QPushButton* transferringTab_;
    QPushButton* finishedTab_;
    CListCtrlEx* transferringList_;
    CListCtrlEx* finishedList_;
    CFileManagerClient* fileManager_;
    bool initialised_ = false;
};

// The local full path of a task: its folder without trailing separators, "/", its name.
std::wstring TaskLocalPath(const stTransItemData& item);

}  // namespace kivo::ui
