#pragma once
// The main window: the workspaces of the account in a tree on the left, the content of one
// folder of the selected workspace in a list on the right, a path bar above the list, the
// toolbar of file commands, the quota strip, the status line and the tray icon.
//
// The window never talks to the network itself: its requests go through CZULCaller, whose
// completions update the kernel's model on their own threads and post messages that the
// handlers here turn into what the user sees. Every handler runs on the UI thread; whatever
// reads the model holds the kernel's model lock, and none holds it across a request, a call
// into the transfer engine or a modal dialog.

#include <QPointer>
#include <atomic>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "main_window_seams.h"
#include "zul_call_wnd.h"

class QLabel;
class QMenu;
class QPushButton;
class QSizeGrip;
class QTimer;
class QTreeWidget;
class QTreeWidgetItem;
class CZULCaller;
struct NodeRecord;

namespace kivo::watch {
class CDirectoryChangeWatcher;
class CKivoChangeHandler;
}  // namespace kivo::watch

namespace kivo::desktop {
class PasswordVault;
}  // namespace kivo::desktop

namespace kivo::ui {

using kivo::watch::CDirectoryChangeWatcher;
using kivo::watch::CKivoChangeHandler;

class CDropDownButton;
class CFileIconStrip;
class CGTipWnd;
class CGTray;
class CInputDirNameDlg;
class CKivoListView;
class CLoginDlg;
class CKivoSettingDlg;
class CMainFileCommands;
class CNetworkWatch;
class CPathbar;
class CTransferNotifier;
class CTransListDlg;
class CCoalescedPosts;

class CKivoDlg : public CZULCallWnd {
    Q_OBJECT
public:
    // Control ids of the window.
    enum ControlId {
        kIdTree = 1016,
        kIdList = 1013,
        kIdUpload = 1010,
        kIdDownload = 1011,
        kIdDownloadTo = 1012,
        kIdCreateFolder = 1006,
        kIdDelete = 1005,
        kIdRename = 1007,
        kIdRefresh = 1015,
        kIdSettings = 1023,
        kIdTransfers = 1003,
        kIdGreeting = 1027,
        kIdStatus = 1028,
        kIdLink = 1029,
    };
    // Menu commands.
    enum CommandId {
        kCmdOpen = 32780,
        kCmdUploadFolder = 32789,
        kCmdTraySettings = 32775,
        kCmdTrayExit = 32774,
        kCmdAbout = 0x10,
    };
    // The dialog's result when another account signed in: the program starts the main
    // window over on that account's data (SwitchedAccount()).
    static constexpr int kSwitchAccount = 2;
    static constexpr int kSettleTimerMs = 60000;  // timer 1
    static constexpr int kStatusTimerMs = 30000;  // timer 2

    explicit CKivoDlg(MainWindowSeams seams = {}, CZULCaller* caller = nullptr,
                      QWidget* parent = nullptr);
    ~CKivoDlg() override;

    // The window's start-up: transfer list, path bar, tip strip, skin, tray, transfer engine,
    // the request layer, icons, the first request. Runs once, at the latest when first shown.
    void InitDialog();

    // The account the window's session belongs to (the name typed at sign-in) and the
    // keyring of remembered passwords, for signing in again when the session expires. The
    // vault must outlive the window; without one the window uses the desktop keyring.
    void SetSignInAccount(const std::wstring& userName, desktop::PasswordVault* vault);
    // The account that signed in when the window ended with kSwitchAccount; else empty.
    const std::wstring& SwitchedAccount() const { return switchedAccount_; }
    // Between the window of one account and the next: what the model holds of the previous
    // account goes. Call with no main window alive.
    static void ForgetAccountData();

    // Runs a command as the toolbar, the menus or the tray would.
    void OnCommand(int id);

    // The exit command: asks while transfers run, stops them and ends the dialog.
    void OnExit();

    // What a test or the start-up needs to see.
    QTreeWidget* Tree() const { return tree_; }
    CKivoListView* List() const { return list_; }
    CPathbar* Pathbar() const { return pathbar_; }
    CGTipWnd* TipWnd() const { return tip_; }
    CGTray* Tray() const { return tray_.get(); }
    CTransListDlg* TransList() const { return transList_; }
    CTransferNotifier* TransferNotifier() const { return notifier_; }
    CNetworkWatch* NetworkWatch() const { return networkWatch_; }
    CKivoSettingDlg* SettingDlg() const { return settingDlg_; }
    CInputDirNameDlg* NameDlg() const { return nameDlg_; }
    // The sign-in dialog shown because the session expired; null when none is open.
    CLoginDlg* SessionDlg() const;
    QLabel* Greeting() const { return greeting_; }
    QLabel* StatusLine() const { return status_; }
    QLabel* LinkStatic() const { return link_; }
    QPushButton* TransferButton() const { return transfers_; }
    QMenu* SystemMenu() const { return systemMenu_; }
    QMenu* ListMenu() const { return listMenu_; }
    QMenu* TrayMenu() const { return trayMenu_; }
    bool HasTray() const { return hasTray_; }
    std::string CurrentFolderId() const { return currentFolderId_; }
    // The workspace of the selected tree item; empty without one.
    std::string SelectedWorkspaceId() const;
    CZULCaller& Caller() const { return caller_; }
    CKivoChangeHandler& ChangeHandler() const { return *changeHandler_; }
    CDirectoryChangeWatcher& ChangeWatcher() const { return *changeWatcher_; }

    // Shows `folderId` of the selected workspace: the list from the model when the listing is
    // fresh, else after the listing arrives; the path bar gains the folder.
    void OpenFolder(const std::string& folderId);
    // Opens the list item at `index` (double click, "打开").
    void OpenItem(int index);

protected:
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void showEvent(QShowEvent* event) override;
    void resizeEvent(QResizeEvent* event) override;
    void changeEvent(QEvent* event) override;
    void closeEvent(QCloseEvent* event) override;
    void reject() override;
    void dragEnterEvent(QDragEnterEvent* event) override;
    void dropEvent(QDropEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void CreateControls();
    void CreateMenus();
    void SkinControls();
    void StartTransferEngine();
    void CreateTransferNotifier();
    void ConnectSignals();
    // The network is back after an outage: transfers cut off by it start again and the
    // folder on show is listed again.
    void OnNetworkReturned();
    void Layout();

    // Message handlers.
    void OnUserInfoDone(int result);
    void OnWorkSpacesDone(int result);
    void OnTrayNotify(unsigned mouseMessage);
    void OnRefreshList();
    void OnTransferState();
    void OnFolderUp();
    void OnSetItemIcon(int index, int image);
    void OnDownloadsDone();
    void OnNodesAdded();
    // Acts on added-node records: lists roots, asks for missing parents and, when
    // `insertItems`, appends nodes of the folder on show. Returns the last appended row.
    int ProcessAddedRecords(const std::vector<std::shared_ptr<NodeRecord>>& records,
                            bool insertItems);
    void OnQuotaDone();
    void OnShowTip(bool show);
    void OnNodesDeleted();
    void OnNoPreview();
    void OnOpenPreview();
    // The service refused to renew the session: the user signs in again, non-modally.
    void OnSessionExpired(unsigned long code);
    void OnSessionRenewed(const std::wstring& userName);
    // Another account signed in: its transfers stop and the window ends with kSwitchAccount.
    void SwitchAccount(const std::wstring& userName);
    // Closes what belongs to the window and ends it with `result`.
    void EndWindow(int result);
    void OnDropDown(int controlId);

    // Tree, list and tray events.
    void OnTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous);
    void OnTreeClicked(QTreeWidgetItem* item);
    void OnListRightClick(int index, const QPoint& globalPos);
    void OnPathItemClicked(const std::string& workspaceId, const std::string& folderId);
    void OnRefresh();
    void OnShowSettings();
    void OnShowTransfers();
    void OnAbout();
    void OnLinkClicked();
    void OnSettleTimer();
    void OnStatusTimer();
    void ShowFromTray();

    bool AskYesNo(const QString& text);
    void PostToSelf(unsigned message, uintptr_t wParam = 0, intptr_t lParam = 0);

    MainWindowSeams seams_;
    CZULCaller& caller_;
    bool initialised_ = false;
    bool hasTray_ = false;
    bool tipVisible_ = false;
    bool exiting_ = false;
    std::string currentFolderId_;
    QTreeWidgetItem* selectedItem_ = nullptr;  // the tree's selection before a change

    QTreeWidget* tree_;
    CKivoListView* list_;
    CDropDownButton* upload_;
    CDropDownButton* download_;
    QPushButton* createFolder_;
    QPushButton* delete_;
    QPushButton* rename_;
    QPushButton* refresh_;
    QPushButton* settings_;
    QPushButton* transfers_;
    QLabel* greeting_;
    QLabel* status_;
    QLabel* link_;
    QSizeGrip* sizeGrip_;
    CPathbar* pathbar_;
    CGTipWnd* tip_;
    std::unique_ptr<CGTray> tray_;
    QMenu* trayMenu_ = nullptr;
    QMenu* listMenu_ = nullptr;
    QMenu* uploadMenu_ = nullptr;
    QMenu* downloadMenu_ = nullptr;
    QMenu* systemMenu_ = nullptr;
    QTimer* settleTimer_;
    QTimer* statusTimer_;
    CTransListDlg* transList_ = nullptr;
    CTransferNotifier* notifier_ = nullptr;
    CNetworkWatch* networkWatch_ = nullptr;
    CKivoSettingDlg* settingDlg_ = nullptr;
    CInputDirNameDlg* nameDlg_ = nullptr;
    std::shared_ptr<CFileIconStrip> icons_;
    std::unique_ptr<CMainFileCommands> commands_;
    std::unique_ptr<CKivoChangeHandler> changeHandler_;
    std::unique_ptr<CDirectoryChangeWatcher> changeWatcher_;
    std::wstring signInUser_;
    std::wstring switchedAccount_;
    std::optional<bool> transfersBusy_;  // what the transfer button shows
    // Shared with the request layer's post function, which may outlive the window.
    std::shared_ptr<CCoalescedPosts> coalescedPosts_;
    desktop::PasswordVault* vault_ = nullptr;
    std::unique_ptr<desktop::PasswordVault> ownVault_;
    QPointer<CLoginDlg> sessionDlg_;
};

}  // namespace kivo::ui
