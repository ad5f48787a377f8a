#include "trans_list_dlg.h"

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <parse/parse.h>

#include <QCloseEvent>
#include <QDateTime>
#include <QDesktopServices>
#include <QFileInfo>
#include <QGuiApplication>
#include <QPushButton>
#include <QScreen>
#include <QTimer>
#include <chrono>
#include <cwctype>
#include <vector>

#include "file_manager_client.h"
#include "list_ctrl_ex.h"
#include "message_box.h"
#include "platform/clock.h"
#include "platform/text.h"
#include "present/size_text.h"
#include "skin/skin.h"
#include "skin/skin_row_roles.h"
#include "strings/string_table.h"
#include "trans_list_messages.h"

namespace kivo::ui {
namespace {

constexpr int kTabHeight = 40;
constexpr int kErrorTextSize = 1024;
constexpr int kTaskDone = 2;
constexpr int kTaskStopped = 3;
constexpr int kTaskFailed = 4;

bool Unfinished(int state) { return state == 0 || state == 1; }

// The engine's codes of a transfer cut off by the network: name not resolved, no connection,
// connection reset or aborted, timeouts.
bool NetworkError(int code) {
    switch (code) {
        case 12002:
        case 12007:
        case 12029:
        case 12030:
        case 12031:
            return true;
        default:
            return false;
    }
}

// The buttons a row of the running list offers in column 2, by the task's state.
const wchar_t* ControlStyle(int state) {
    switch (state) {
        case kTaskStopped:
            return L"column2_paused";
        case kTaskFailed:
            return L"column2_retry";
        default:
            return L"column2_doing";
    }
}

// A finished transfer of an earlier run, as the window keeps a task.
stTransItemData HistoryItem(const CLOUD_DOC_UD::CloudDocDoneTaskInfo& done) {
    stTransItemData item;
    item.taskId = done.taskId;
    item.taskType = done.taskType;
    item.state = kTaskDone;
    item.workspaceId = done.workspaceId;
    const size_t slash = done.localFullPathName.find_last_of(L'/');
    if (slash == std::wstring::npos) {
        item.localFileName = done.localFullPathName;
    } else {
        item.localFolder = done.localFullPathName.substr(0, slash + 1);
        item.localFileName = done.localFullPathName.substr(slash + 1);
    }
    if (done.taskType == CLOUD_DOC_UD::kTaskDownload) {
        item.cloudFileId = done.cloudFileInfo;
    } else {
        // The cloud folder and the file's name in it: the folder that holds the file.
        const size_t last = done.cloudFileInfo.find_last_of(L'/');
        if (last != std::wstring::npos) item.cloudFolderPath = done.cloudFileInfo.substr(0, last);
    }
    item.fileSize = done.fileSize;
    item.doneSize = done.fileSize;
    return item;
}

// The history's "YYYY-MM-DD hh:mm:ss" in the finished rows' form "YY-MM-DD hh:mm"; a text of
// another form is shown as it is.
std::wstring HistoryTimeText(const std::wstring& doneTime) {
    const QDateTime when = QDateTime::fromString(QString::fromStdWString(doneTime).trimmed(),
                                                 QStringLiteral("yyyy-MM-dd HH:mm:ss"));
    if (!when.isValid()) return doneTime;
    return when.toString(QStringLiteral("yy-MM-dd HH:mm")).toStdWString();
}

void LogInfo(const std::wstring& line) {
    IVQKernel::GetInstance()->GetLogPtr()->Info() << line << std::endl;
}

QString Q(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

TransferEngineCalls TransferEngineCalls::Engine() {
    TransferEngineCalls calls;
    calls.uploadFileByFolderPath = &CLOUD_DOC_UD::UploadFileByFolderPath;
    calls.downloadFileById = &CLOUD_DOC_UD::DownloadFileById;
    calls.getErrorMsg = &CLOUD_DOC_UD::GetErrorMsg;
    calls.startTask = &CLOUD_DOC_UD::StartTask;
    calls.stopTask = &CLOUD_DOC_UD::StopTask;
    calls.deleteTask = &CLOUD_DOC_UD::DeleteTask;
    calls.loadHistoryDoneTasks = &CLOUD_DOC_UD::LoadHistoryDoneTasks;
    return calls;
}

std::wstring TaskLocalPath(const stTransItemData& item) {
    std::wstring folder = item.localFolder;
    while (!folder.empty() && (folder.back() == L'/' || folder.back() == L'\\')) folder.pop_back();
    return folder + L"/" + item.localFileName;
}

CTransListDlg::CTransListDlg(QWidget* parent, TransferEngineCalls engine)
    : CDialogEx2(parent),
      engine_(std::move(engine)),
      tick_(&platform::TickCount),
      openUrl_([](const QUrl& url) { return QDesktopServices::openUrl(url); }),
      messageBox_([this](const QString& text) { KivoMessageBox(this, text); }) {
    setWindowTitle(QStringLiteral("传输列表"));
    setAccessibleName(QStringLiteral("传输列表"));
    transferringTab_ = new QPushButton(QStringLiteral("正在传输"), this);
    finishedTab_ = new QPushButton(QStringLiteral("传输完成"), this);
    for (QPushButton* tab : {transferringTab_, finishedTab_}) {
        tab->setCheckable(true);
        tab->setAutoDefault(false);
        tab->setAccessibleName(tab->text());
        tab->setCursor(Qt::PointingHandCursor);
    }
    transferringList_ = new CListCtrlEx(this);
    transferringList_->setAccessibleName(QStringLiteral("正在传输的任务列表"));
    transferringList_->SetEmptyText(QStringLiteral("没有正在进行的传输"));
    finishedList_ = new CListCtrlEx(this);
    finishedList_->setAccessibleName(QStringLiteral("传输完成的任务列表"));
    finishedList_->SetEmptyText(QStringLiteral("还没有完成的传输"));
    fileManager_ = new CFileManagerClient(this);
    // The columns exist from the start: notifications may come before the window is first
    // shown, and rows keep their task ids in them. Widths are set with the layout.
    for (CListCtrlEx* list : {transferringList_, finishedList_}) {
        list->InsertColumn(0, QString(), 58);
        list->InsertColumn(1, QString(), 512);
        list->InsertColumn(2, QString(), 150);
    }

    connect(transferringTab_, &QPushButton::clicked, this, &CTransListDlg::ShowTransferringTab);
    connect(finishedTab_, &QPushButton::clicked, this, &CTransListDlg::ShowFinishedTab);
    resize(720, 540);
}

CTransListDlg::~CTransListDlg() = default;

void CTransListDlg::SetTickSourceForTesting(std::function<uint32_t()> tick) {
    tick_ = std::move(tick);
}

void CTransListDlg::SetUrlOpenerForTesting(std::function<bool(const QUrl&)> opener) {
    openUrl_ = std::move(opener);
}

void CTransListDlg::SetMessageBoxForTesting(std::function<void(const QString&)> show) {
    messageBox_ = std::move(show);
}

void CTransListDlg::InitDialog() {
    if (initialised_) return;
    initialised_ = true;
    dsSkinWindow(this, kSkinDialog, L"transdlg", 0);
    for (CListCtrlEx* list : {transferringList_, finishedList_})
        dsSkinWindow(list, kSkinList, L"translistctrl", 0);
    for (QPushButton* tab : {transferringTab_, finishedTab_})
        dsSkinWindow(tab, kSkinTabButton, L"TransChkbutton", 0);
    Layout();
    const int middle = transferringList_->contentsRect().width() - 208;
    for (CListCtrlEx* list : {transferringList_, finishedList_}) {
        list->SetColumnWidth(0, 58);
        list->SetColumnWidth(1, middle);
        list->SetColumnWidth(2, 150);
        // The middle column follows the window's width (and a scroll bar's coming and going).
        list->SetStretchColumn(1);
    }
    const QWidget* anchor =
        parentWidget() && parentWidget()->isVisible() ? parentWidget() : nullptr;
    QRect area;
    if (anchor) {
        area = anchor->frameGeometry();
    } else if (QScreen* screen = QGuiApplication::primaryScreen()) {
        area = screen->availableGeometry();
    }
    if (area.isValid()) move(area.center() - rect().center());
    LoadHistoryRows();
    ShowFinishedTab();
}

void CTransListDlg::showEvent(QShowEvent* event) {
    InitDialog();
    CDialogEx2::showEvent(event);
}

void CTransListDlg::resizeEvent(QResizeEvent* event) {
    CDialogEx2::resizeEvent(event);
    if (initialised_) Layout();
}

void CTransListDlg::closeEvent(QCloseEvent* event) {
    // The window lives until the program ends; closing only hides it.
    event->ignore();
    hide();
}

void CTransListDlg::Layout() {
    QRect client;
    dsGetClientRect(this, &client);
    const int left = client.left();
    const int top = client.top();
    const int width = client.width();
    const int bottom = client.top() + client.height();
    const int half = width / 2;
    transferringTab_->setGeometry(left, top, half, kTabHeight);
    finishedTab_->setGeometry(left + half, top, half, kTabHeight);
    const int listHeight = std::max(0, bottom - 43 - (top + kTabHeight));
    for (CListCtrlEx* list : {transferringList_, finishedList_})
        list->setGeometry(1, top + kTabHeight, std::max(0, width - 3), listHeight);
}

void CTransListDlg::ShowTransferringTab() {
    transferringList_->show();
    finishedList_->hide();
    transferringTab_->setChecked(true);
    finishedTab_->setChecked(false);
    transferringList_->setFocus();
}

void CTransListDlg::ShowFinishedTab() {
    finishedList_->show();
    transferringList_->hide();
    finishedTab_->setChecked(true);
    transferringTab_->setChecked(false);
    finishedList_->setFocus();
}

bool CTransListDlg::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_TRANSLIST_REFRESH:
            OnRefreshMessage(static_cast<int32_t>(wParam));
            return true;
        case WM_OPEN_DONE_FILE:
            OpenDoneFile(static_cast<int>(wParam));
            return true;
        case WM_OPEN_DONE_FOLDER:
            OpenDoneFolder(static_cast<int>(wParam));
            return true;
        case WM_RETRY_TRANSFER:
            RetryFailedTask(static_cast<int>(wParam));
            return true;
        case WM_START_TRANSFER:
            StartStoppedTask(static_cast<int>(wParam));
            return true;
        case WM_PAUSE_TRANSFER:
            PauseTask(static_cast<int>(wParam));
            return true;
        case WM_REMOVE_TRANSFER:
            RemoveTask(static_cast<int>(wParam));
            return true;
        default:
            return CDialogEx2::OnMessage(message, wParam, lParam);
    }
}

void CTransListDlg::ApplyTaskNotify(const stTransItemData& item) {
    std::unique_lock guard(lock_);
    // A removed task's last notes (its stop) are not shown again.
    if (removed_.count(item.taskId) != 0) return;
    // The note ends the task when it brings state 2 or 4 for the first time.
    bool ended = item.state == kTaskDone || item.state == kTaskFailed;
    const int unfinishedBefore = unfinished_;
    auto it = items_.find(item.taskId);
    if (it == items_.end()) {
        auto copy = std::make_shared<stTransItemData>(item);
        copy->speedText = L"0B";
        copy->lastTick = 0;
        items_.emplace(item.taskId, std::move(copy));
        unfinished_ += Unfinished(item.state) ? 1 : 0;
    } else {
        stTransItemData& stored = *it->second;
        ended = ended && stored.state != item.state;
        unfinished_ += (Unfinished(item.state) ? 1 : 0) - (Unfinished(stored.state) ? 1 : 0);
        stored.taskId = item.taskId;
        stored.state = item.state;
        stored.errorCode = item.errorCode;
        stored.taskType = item.taskType;
        stored.fileSize = item.fileSize;
        stored.workspaceId = item.workspaceId;
        stored.cloudFileId = item.cloudFileId;
        stored.localFileName = item.localFileName;
        stored.localFolder = item.localFolder;
        stored.cloudFolderPath = item.cloudFolderPath;
        stored.responseText = item.responseText;
        const uint32_t now = tick_();
        if (stored.lastTick != 0) {
            const double seconds = static_cast<uint32_t>(now - stored.lastTick + 1) / 1000.0;
            const auto speed = static_cast<int64_t>(
                static_cast<double>(item.doneSize - stored.doneSize) / seconds);
            stored.speedText = present::FormatSizeText(speed);
        }
        stored.doneSize = item.doneSize;
        stored.lastTick = now;
    }
    if (++pendingNotes_[item.taskId] == 1) pendingRows_.push_back(item.taskId);
    if (!refreshPosted_) {
        refreshPosted_ = true;
        CMessageRouter::PostMessage(GetSafeHwnd(), WM_TRANSLIST_REFRESH,
                                    static_cast<uintptr_t>(static_cast<uint32_t>(item.taskId)), 0);
    }
    // Idle when nothing waits or runs after the note, and the note made it so.
    const bool idle = unfinished_ == 0 && (ended || unfinishedBefore > 0);
    // Outside the lock: a receiver on this thread may ask the window again.
    guard.unlock();
    if (ended) emit TransferEnded(item.taskType, item.state == kTaskFailed, Q(item.localFileName));
    if (idle) emit TransfersIdle();
}

bool CTransListDlg::AreAllTransfersDone() const {
    // The main window asks after every notification: a count kept with the map answers
    // without walking thousands of items each time.
    std::lock_guard guard(lock_);
    return unfinished_ == 0;
}

std::optional<stTransItemData> CTransListDlg::GetTaskItem(int32_t taskId) const {
    std::lock_guard guard(lock_);
    auto it = items_.find(taskId);
    if (it == items_.end()) return std::nullopt;
    return *it->second;
}

int CTransListDlg::InsertTaskRow(CListCtrlEx* list, int row, const stTransItemData& item) {
    row = list->InsertItem(row, QString());
    list->SetItemData(row, item.taskId);
    dsSetItemStyle(list, row, 0, L"column0", 1);
    dsSetItemStyle(list, row, 1, L"column1", 1);
    dsSetDrawItemValueEx(list, row, 1, L"filename", item.localFileName.c_str(), 1);
    return row;
}

void CTransListDlg::ShowFinished(int row, const stTransItemData& item, const std::wstring& when) {
    if (item.taskType == 1) dsSetItemStyle(finishedList_, row, 2, L"column2_openlnk", 1);
    dsSetDrawItemValueEx(finishedList_, row, 1, L"DoneTimer", when.c_str(), 1);
}

// The row's buttons for the task's state; a task that runs again loses its failed mark.
void CTransListDlg::ShowControls(int row, int state) {
    const QModelIndex controls = transferringList_->model()->index(row, 2);
    const QString style = QString::fromWCharArray(ControlStyle(state));
    if (controls.data(skin::kRowStyleRole).toString() != style)
        dsSetItemStyle(transferringList_, row, 2, ControlStyle(state), 1);
    const QModelIndex tile = transferringList_->model()->index(row, 0);
    if (state != kTaskFailed &&
        tile.data(skin::kRowVisibleRole).toMap().value(QStringLiteral("item.status.fail")).toBool())
        dsSetDrawItemVisibleEx(transferringList_, row, 0, L"item.status.fail", 0, 1);
}

void CTransListDlg::OnRefreshMessage(int32_t taskId) {
    if (refreshIntervalMs_ > 0 && lastRefresh_.isValid() &&
        lastRefresh_.elapsed() < refreshIntervalMs_) {
        // Drawn again too soon: the rows wait for the interval's end. No message is posted
        // meanwhile; later notes join the pending rows.
        deferredRow_ = taskId;
        if (!refreshTimer_) {
            refreshTimer_ = new QTimer(this);
            refreshTimer_->setSingleShot(true);
            connect(refreshTimer_, &QTimer::timeout, this, [this] {
                lastRefresh_.restart();
                RefreshPendingRows(deferredRow_);
            });
        }
        if (!refreshTimer_->isActive())
            refreshTimer_->start(static_cast<int>(refreshIntervalMs_ - lastRefresh_.elapsed()));
        return;
    }
    lastRefresh_.restart();
    RefreshPendingRows(taskId);
}

void CTransListDlg::RefreshPendingRows(int32_t taskId) {
    std::vector<std::pair<int32_t, int>> rows;
    {
        std::lock_guard guard(lock_);
        if (!pendingNotes_.count(taskId)) rows.emplace_back(taskId, 1);
        for (int32_t id : pendingRows_) rows.emplace_back(id, pendingNotes_[id]);
        pendingRows_.clear();
        pendingNotes_.clear();
        refreshPosted_ = false;  // a note from now on posts again
    }
    // A row that had several notes is refreshed as after its last two: a new row shows its
    // name first and its state at once.
    for (const auto& [id, notes] : rows) {
        RefreshTaskRow(id);
        if (notes > 1) RefreshTaskRow(id);
    }
}

void CTransListDlg::RefreshTaskRow(int32_t taskId) {
    std::lock_guard guard(lock_);
    auto it = items_.find(taskId);
    if (it == items_.end()) return;
    const stTransItemData& item = *it->second;
    int row = transferringList_->FindItemByData(taskId);
    if (row < 0 && item.state != kTaskDone) {
        // The first notification shows the name (and the row's buttons) alone; bar and text
        // come with the next. A task whose notes came together until it failed or stopped
        // has no next one: it shows that at once.
        InsertTaskRow(transferringList_, 0, item);
        ShowControls(0, item.state);
        if (item.state != kTaskFailed && item.state != kTaskStopped) return;
        row = 0;
    }
    switch (item.state) {
        case 0:
        case 1:
        case kTaskStopped: {
            ShowControls(row, item.state);
            const int percent = item.fileSize <= 0
                                    ? 100
                                    : static_cast<int>(static_cast<double>(item.doneSize) * 100.0 /
                                                       static_cast<double>(item.fileSize));
            dsSetProgressItemPos(transferringList_, row, 1, percent);
            std::wstring text = present::FormatSizeText(item.doneSize) + L"/" +
                                present::FormatSizeText(item.fileSize);
            if (item.state == 1) text += L"    " + item.speedText + L"/s";
            dsSetDrawItemValueEx(transferringList_, row, 1, L"desc", text.c_str(), 1);
            break;
        }
        case kTaskFailed:
            ShowFailure(row, item);
            break;
        case kTaskDone: {
            if (row >= 0) transferringList_->DeleteItem(row);
            // Several refreshes may be queued for a task that finished meanwhile: it gets
            // one finished row.
            if (finishedList_->FindItemByData(taskId) >= 0) break;
            const int top = InsertTaskRow(finishedList_, 0, item);
            ShowFinished(
                top, item,
                present::FormatTimeText(std::chrono::system_clock::to_time_t(platform::Now())));
            break;
        }
        default:
            break;
    }
}

std::wstring CTransListDlg::FailureReason(const stTransItemData& item) const {
    std::wstring reason;
    if (item.errorCode == 18001) {
        // The service's own words, from the answer of the failed upload.
        auto message = std::make_shared<TransferMessage>();
        ParseTransferMessage(message, item.responseText);
        reason = message->first;
    } else if (engine_.getErrorMsg) {
        wchar_t buffer[kErrorTextSize] = {};
        if (engine_.getErrorMsg(item.errorCode, buffer, kErrorTextSize) != 0) reason = buffer;
    }
    // The engine's texts end with a line break, as system message texts do; the row shows one
    // line.
    while (!reason.empty() && std::iswspace(static_cast<wint_t>(reason.back()))) reason.pop_back();
    if (reason.empty()) reason = LoadString(113);
    return reason;
}

void CTransListDlg::ShowFailure(int row, const stTransItemData& item) {
    LogInfo(L"传输失败: " + std::to_wstring(item.errorCode));
    const std::wstring text = FormatString(107, FailureReason(item));
    dsSetItemStyle(transferringList_, row, 2, L"column2_retry", 1);
    dsSetDrawItemVisibleEx(transferringList_, row, 0, L"item.status.fail", 1, 1);
    dsSetDrawItemValueEx(transferringList_, row, 1, L"desc", text.c_str(), 1);
}

std::optional<stTransItemData> CTransListDlg::ItemOfRow(CListCtrlEx* list, int row) const {
    std::lock_guard guard(lock_);
    if (row < 0 || row >= list->GetItemCount()) return std::nullopt;
    auto it = items_.find(static_cast<int32_t>(list->GetItemData(row)));
    if (it == items_.end()) return std::nullopt;
    return *it->second;
}

void CTransListDlg::ShowMessage(const QString& text) {
    if (messageBox_) messageBox_(text);
}

void CTransListDlg::OpenDoneFile(int row) {
    const auto item = ItemOfRow(finishedList_, row);
    if (!item) return;
    const QString path = Q(TaskLocalPath(*item));
    // A file that is gone cannot be opened; the desktop's opener would only say so later.
    if (!QFileInfo(path).isFile() || !openUrl_(QUrl::fromLocalFile(path)))
        ShowMessage(Q(FormatString(109, path.toStdWString())));
}

void CTransListDlg::OpenDoneFolder(int row) {
    const auto item = ItemOfRow(finishedList_, row);
    if (!item) return;
    const QString path = Q(TaskLocalPath(*item));
    const QString folder = QFileInfo(path).absolutePath();
    fileManager_->ShowItems(path, [this, folder] { openUrl_(QUrl::fromLocalFile(folder)); });
}

void CTransListDlg::RetryFailedTask(int row) {
    const auto item = ItemOfRow(transferringList_, row);
    if (!item) return;
    const std::wstring path = TaskLocalPath(*item);
    // The window's lock is not held here: the engine and the model have locks of their own
    // that the transfer callback holds while it calls ApplyTaskNotify.
    if (item->taskType == 0) {
        LogInfo(L"重试上传：" + path + L" to: " + item->cloudFolderPath);
        if (engine_.uploadFileByFolderPath)
            engine_.uploadFileByFolderPath(path.c_str(), item->workspaceId.c_str(),
                                           item->cloudFolderPath.c_str());
    } else {
        int64_t size = 0;
        int revision = 0;
        int isFolder = 0;
        {
            auto kernel = IVQKernel::GetInstance();
            std::lock_guard model(kernel->GetModelLock());
            CZULFileNode* node = kernel->GetWorkSpacePtr()->GetFileNode(
                platform::WideToAnsi(item->workspaceId), platform::WideToAnsi(item->cloudFileId));
            if (!node) return;  // the file has left the workspace: nothing to fetch
            size = node->GetFileSize();
            revision = static_cast<int>(node->GetFileVer());
            isFolder = node->IsFolder() ? 1 : 0;
        }
        LogInfo(L"重试下载：" + path);
        if (engine_.downloadFileById)
            engine_.downloadFileById(path.c_str(), item->workspaceId.c_str(),
                                     item->cloudFileId.c_str(), size, revision, isFolder);
    }
    // The new task gets a row of its own, under its own id, with its first notification.
    std::lock_guard guard(lock_);
    const int current = transferringList_->FindItemByData(item->taskId);
    if (current >= 0) transferringList_->DeleteItem(current);
    auto stored = items_.find(item->taskId);
    if (stored == items_.end()) return;
    unfinished_ -= Unfinished(stored->second->state) ? 1 : 0;
    items_.erase(stored);
}

void CTransListDlg::StartStoppedTask(int row) {
    const auto item = ItemOfRow(transferringList_, row);
    if (!item || (item->state != kTaskStopped && item->state != kTaskFailed)) return;
    // The engine's notes redraw the row: state 0 again, then the transfer's progress.
    LogInfo(L"继续传输：" + item->localFileName + L" (" + std::to_wstring(item->taskId) + L")");
    if (engine_.startTask) engine_.startTask(item->taskId);
}

int CTransListDlg::RetryNetworkFailures() {
    std::vector<int32_t> taskIds;
    {
        std::lock_guard guard(lock_);
        for (int row = 0; row < transferringList_->GetItemCount(); ++row) {
            auto it = items_.find(static_cast<int32_t>(transferringList_->GetItemData(row)));
            if (it == items_.end()) continue;
            const stTransItemData& item = *it->second;
            if (item.state == kTaskFailed && NetworkError(item.errorCode))
                taskIds.push_back(item.taskId);
        }
    }
    // Without the window's lock, as for the row's own start: the engine's notes may arrive
    // meanwhile. A download goes on from the bytes it has.
    int started = 0;
    for (const int32_t taskId : taskIds)
        if (engine_.startTask && engine_.startTask(taskId) == 1) ++started;
    LogInfo(L"网络恢复，重新开始传输：" + std::to_wstring(started) + L"/" +
            std::to_wstring(taskIds.size()));
    return started;
}

void CTransListDlg::PauseTask(int row) {
    const auto item = ItemOfRow(transferringList_, row);
    if (!item || !Unfinished(item->state)) return;
    LogInfo(L"暂停传输：" + item->localFileName + L" (" + std::to_wstring(item->taskId) + L")");
    if (engine_.stopTask) engine_.stopTask(item->taskId);
}

void CTransListDlg::RemoveTask(int row) {
    int32_t taskId = 0;
    std::wstring name;
    bool idle = false;
    {
        // Marked removed before the engine is asked, so its stop note finds no row to revive.
        std::lock_guard guard(lock_);
        if (row < 0 || row >= transferringList_->GetItemCount()) return;
        taskId = static_cast<int32_t>(transferringList_->GetItemData(row));
        removed_.insert(taskId);
        transferringList_->DeleteItem(row);
        auto stored = items_.find(taskId);
        if (stored != items_.end()) {
            name = stored->second->localFileName;
            const bool wasUnfinished = Unfinished(stored->second->state);
            unfinished_ -= wasUnfinished ? 1 : 0;
            idle = wasUnfinished && unfinished_ == 0;
            items_.erase(stored);
        }
    }
    LogInfo(L"删除传输：" + name + L" (" + std::to_wstring(taskId) + L")");
    // Without the window's lock: the engine may deliver the task's stop note meanwhile, and the
    // transfer callback holds its own locks while it calls ApplyTaskNotify.
    if (engine_.deleteTask) engine_.deleteTask(taskId);
    if (idle) emit TransfersIdle();
}

void CTransListDlg::LoadHistoryRows() {
    if (!engine_.loadHistoryDoneTasks) return;
    std::list<CLOUD_DOC_UD::CloudDocDoneTaskInfo> history;
    engine_.loadHistoryDoneTasks(history);
    std::lock_guard guard(lock_);
    // This run's finished rows are newer than every row of the history: the history goes
    // below them, in its own order (newest first). The history also holds this run's
    // finished tasks, which have their rows already (or get them from a note still queued).
    for (const auto& done : history) {
        if (items_.count(done.taskId) != 0 || removed_.count(done.taskId) != 0) continue;
        auto item = std::make_shared<stTransItemData>(HistoryItem(done));
        const int row = InsertTaskRow(finishedList_, finishedList_->GetItemCount(), *item);
        ShowFinished(row, *item, HistoryTimeText(done.doneTime));
        items_.emplace(done.taskId, std::move(item));
    }
}

}  // namespace kivo::ui
