/*
 * Builds the main window: a workspace tree, the file list of the open folder, a toolbar, a path
 * bar, the quota strip and a status line. It ties them to the request layer and the transfer
 * engine. Work finished on other threads comes back as posted messages, and OnMessage hands each
 * one to its handler. The handlers read the shared model under the kernel's model lock and the
 * request layer's queues under their own mutexes. Loading is a chain: InitDialog asks for user
 * info, that answer asks for the workspaces, and their answer fills the tree and asks for root
 * folders and quota. Buttons, menus and the tray all meet in OnCommand, and EndWindow ends the
 * dialog.
 */
#include "kivo_dlg.h"

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <caller/queue_locks.h>
#include <caller/window_messages.h>
#include <caller/zul_caller.h>
#include <present/file_types.h>
#include <present/main_texts.h>
#include <watch/directory_change_watcher.h>
#include <watch/kivo_change_handler.h>

#include <QApplication>
#include <QCloseEvent>
#include <QDragEnterEvent>
#include <QDropEvent>
#include <QHeaderView>
#include <QLabel>
#include <QLineEdit>
#include <QMenu>
#include <QMimeData>
#include <QPushButton>
#include <QScreen>
#include <QSizeGrip>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <mutex>

#include "about_dlg.h"
#include "app/usage_reporting.h"
#include "coalesced_posts.h"
#include "dbus_notification_sender.h"
#include "desktop/secret_vault.h"
#include "drop_down_button.h"
#include "file_icon_strip.h"
#include "gtip_wnd.h"
#include "gtray.h"
#include "input_dir_name_dlg.h"
#include "kivo_list_view.h"
#include "login_dialog.h"
#include "main_file_commands.h"
#include "message_box.h"
#include "network_watch.h"
#include "pathbar.h"
#include "platform/deployment.h"
#include "platform/text.h"
#include "root_path_store.h"
#include "settings_dialog.h"
#include "skin/skin.h"
#include "strings/string_table.h"
#include "trans_list_dlg.h"
#include "transfer_notifier.h"
#include "transfer_notify_store.h"
#include "web_link.h"

namespace kivo::ui {
namespace {

using namespace kivo::messages;
using kivo::platform::AnsiToWide;
using kivo::platform::Utf8ToWide;
using kivo::platform::WideToUtf8;

// Stored as a QString on each top-level tree item. SelectedWorkspaceId reads it back, and an item
// without it gives an empty id.
constexpr int kWorkspaceRole = Qt::UserRole + 1;  // tree item: the workspace id

CLog& Log() { return *IVQKernel::GetInstance()->GetLogPtr(); }

QString Text(int id) { return QString::fromStdWString(LoadString(id)); }

// Toolbar buttons take focus by Tab only, not by click, and none becomes the dialog's default
// button when it has focus.
QPushButton* MakeButton(const QString& text, QWidget* parent) {
    auto* button = new QPushButton(text, parent);
    button->setAccessibleName(text);
    button->setFocusPolicy(Qt::TabFocus);
    button->setAutoDefault(false);
    return button;
}

// The command id rides on the action's data. Each menu's triggered signal sends that id to
// OnCommand.
QAction* AddCommand(QMenu* menu, const QString& text, int id) {
    QAction* action = menu->addAction(text);
    action->setData(id);
    return action;
}

// The icon of a list item: folders "norfolder", files by extension and download state.
int IconOf(const CZULFileNode& node) {
    // Folders never use the downloaded form of their icon.
    if (node.IsFolder()) return kivo::present::GetFileIconIndex(L"norfolder", false);
    const wchar_t* name = node.GetFileName();
    // A null name counts as an empty one, which gives an empty extension.
    return kivo::present::GetFileIconIndex(kivo::present::GetFileExtension(name ? name : L""),
                                           node.IsDownFinished());
}

// The row keeps both ids, so it can be found again after a rebuild or a finished download.
CKivoListItem ItemOf(const CZULFileNode& node) {
    CKivoListItem item;
    const wchar_t* name = node.GetFileName();
    item.text = QString::fromWCharArray(name ? name : L"");
    item.image = IconOf(node);
    item.workspaceId = node.GetWorkSpaceID();
    item.fileId = node.GetID();
    return item;
}

}  // namespace

// A null caller means the process-wide one, held by reference for the window's life. The coalescer
// covers the three messages the request layer posts after every note. Only controls and menus are
// made here; skin, engine and requests wait for the first show.
CKivoDlg::CKivoDlg(MainWindowSeams seams, CZULCaller* caller, QWidget* parent)
    : CZULCallWnd(parent),
      seams_(std::move(seams)),
      caller_(caller ? *caller : CZULCaller::GetInstance()),
      changeHandler_(std::make_unique<CKivoChangeHandler>()),
      changeWatcher_(std::make_unique<CDirectoryChangeWatcher>()),
      coalescedPosts_(std::make_shared<CCoalescedPosts>(
          std::initializer_list<unsigned>{WM_TRANSFER_STATE, WM_NODES_ADDED, WM_DOWNLOADS_DONE})) {
    setWindowTitle(QString::fromUtf16(kDisplayName));
    setAccessibleName(QString::fromUtf16(kDisplayName));
    SetActivationTarget(true);
    setAcceptDrops(true);
    CreateControls();
    CreateMenus();
    resize(980, 640);
    setMinimumSize(760, 480);
}

CKivoDlg::~CKivoDlg() {
    // A login dialog of the session (one closed but not yet deleted too) uses the keyring
    // vault, which may be this window's own member: the dialogs go before the members do.
    qDeleteAll(findChildren<CLoginDlg*>(Qt::FindDirectChildrenOnly));
    // Nothing of this window may be reached from the engine's or a request's thread after
    // it is gone: the snapshots stop, the posts are refused, the engine's threads end.
    caller_.SetTransferItemSink({});
    // A zero handle leaves the request layer no window to post to.
    caller_.SetNotifyWindow(0);
    CLOUD_DOC_UD::Uninitialize();
    if (tray_) tray_->Destroy();
}

// Controls only come into being here. Their skin, sizes and places come later from SkinControls
// and Layout during InitDialog.
void CKivoDlg::CreateControls() {
    tree_ = new QTreeWidget(this);
    tree_->setObjectName(QStringLiteral("tree%1").arg(kIdTree));
    tree_->setAccessibleName(QStringLiteral("工作空间"));
    tree_->setHeaderHidden(true);
    tree_->setRootIsDecorated(false);
    tree_->setIndentation(0);
    tree_->setIconSize(QSize(18, 18));
    tree_->setUniformRowHeights(true);

    list_ = new CKivoListView(this);
    list_->setObjectName(QStringLiteral("list%1").arg(kIdList));

    upload_ = new CDropDownButton(kIdUpload, QStringLiteral("上传"), this);
    download_ = new CDropDownButton(kIdDownload, QStringLiteral("下载"), this);
    createFolder_ = MakeButton(QStringLiteral("新建文件夹"), this);
    delete_ = MakeButton(QStringLiteral("删除"), this);
    rename_ = MakeButton(QStringLiteral("重命名"), this);
    refresh_ = MakeButton(QStringLiteral("刷新"), this);
    settings_ = MakeButton(QStringLiteral("设置"), this);
    transfers_ = MakeButton(QString(), this);
    transfers_->setAccessibleName(QStringLiteral("传输列表"));
    transfers_->setToolTip(QStringLiteral("传输列表"));

    greeting_ = new QLabel(this);
    greeting_->setAccessibleName(QStringLiteral("问候"));
    status_ = new QLabel(this);
    status_->setAccessibleName(QStringLiteral("状态"));
    link_ = new QLabel(this);
    link_->setCursor(Qt::PointingHandCursor);
    // The link is a plain label. This window's eventFilter turns a left-button release on it into
    // OnLinkClicked.
    link_->installEventFilter(this);
    sizeGrip_ = new QSizeGrip(this);
    sizeGrip_->setAccessibleName(QStringLiteral("调整窗口大小"));

    pathbar_ = new CPathbar(this);
    tip_ = new CGTipWnd(this);
    // Stays hidden until a quota answer posts WM_SHOW_TIP with 1.
    tip_->hide();

    settleTimer_ = new QTimer(this);
    // Neither timer starts before InitDialog. The status timer repeats, and each tick clears the
    // status line.
    settleTimer_->setInterval(kSettleTimerMs);
    statusTimer_ = new QTimer(this);
    statusTimer_->setInterval(kStatusTimerMs);
}

// Menu items share command ids with the toolbar buttons, so a menu and a button run the same code
// in OnCommand.
void CKivoDlg::CreateMenus() {
    listMenu_ = new QMenu(this);
    listMenu_->setAccessibleName(QStringLiteral("文件菜单"));
    AddCommand(listMenu_, QStringLiteral("打开"), kCmdOpen);
    AddCommand(listMenu_, QStringLiteral("下载"), kIdDownload);
    AddCommand(listMenu_, QStringLiteral("下载到..."), kIdDownloadTo);
    listMenu_->addSeparator();
    AddCommand(listMenu_, QStringLiteral("重命名"), kIdRename);
    AddCommand(listMenu_, QStringLiteral("删除"), kIdDelete);

    downloadMenu_ = new QMenu(this);
    downloadMenu_->setAccessibleName(QStringLiteral("下载菜单"));
    AddCommand(downloadMenu_, QStringLiteral("下载到..."), kIdDownloadTo);
    uploadMenu_ = new QMenu(this);
    uploadMenu_->setAccessibleName(QStringLiteral("上传菜单"));
    AddCommand(uploadMenu_, QStringLiteral("上传文件夹"), kCmdUploadFolder);

    trayMenu_ = new QMenu(this);
    trayMenu_->setAccessibleName(QStringLiteral("Kivo"));
    AddCommand(trayMenu_, QStringLiteral("设置"), kCmdTraySettings);
    AddCommand(trayMenu_, QStringLiteral("退出"), kCmdTrayExit);

    // The system menu starts empty. InitDialog fills it once it knows whether there is a tray.
    systemMenu_ = new QMenu(this);
    systemMenu_->setAccessibleName(QStringLiteral("窗口菜单"));
    for (QMenu* menu : {listMenu_, downloadMenu_, uploadMenu_, trayMenu_, systemMenu_}) {
        connect(menu, &QMenu::triggered, this,
                [this](QAction* action) { OnCommand(action->data().toInt()); });
    }
}

// Anything that needs the skin, the window handle or the engine waits for the first show;
// InitDialog itself runs only once.
void CKivoDlg::showEvent(QShowEvent* event) {
    InitDialog();
    CZULCallWnd::showEvent(event);
}

void CKivoDlg::InitDialog() {
    if (initialised_) return;
    initialised_ = true;
    auto kernel = IVQKernel::GetInstance();

    // 1. The window's own menu: the about item and, without a notification area, exit.
    hasTray_ = seams_.trayAvailable ? seams_.trayAvailable() : CGTray::IsAvailable();
    const QString about = Text(101);
    // A missing string leaves out the about item. The '&' of a mnemonic is removed from the text.
    if (!about.isEmpty())
        AddCommand(systemMenu_, QString(about).remove(QLatin1Char('&')), kCmdAbout);
    // Without a tray, closing only minimises the window, so exit has to be reachable from this
    // menu.
    if (!hasTray_) {
        systemMenu_->addSeparator();
        AddCommand(systemMenu_, QStringLiteral("退出"), kCmdTrayExit);
    }
    setWindowIcon(QApplication::windowIcon());

    // 2. The transfer list (kept for the whole run), the path bar and the hidden tip strip.
    transList_ = new CTransListDlg(this);
    // Rows are drawn at most about thirty times a second, however fast notes come.
    transList_->SetRefreshIntervalMs(33);
    // The path bar, tip strip and drop-down buttons all post their clicks to this window's handle.
    pathbar_->SetMainWindow(GetSafeHwnd());
    pathbar_->InitDialog();
    pathbar_->show();
    tip_->SetMainWindow(GetSafeHwnd());
    tip_->InitDialog();
    tip_->hide();
    upload_->SetOwnerWindow(GetSafeHwnd());
    download_->SetOwnerWindow(GetSafeHwnd());

    // 3. Skin.
    SkinControls();
    if (dsSetSystemMenu(this, systemMenu_) != 0) {
        // No caption strip of the skin: the menu hangs on the greeting instead.
        greeting_->setContextMenuPolicy(Qt::CustomContextMenu);
        connect(greeting_, &QLabel::customContextMenuRequested, this,
                [this](const QPoint& pos) { systemMenu_->popup(greeting_->mapToGlobal(pos)); });
    }

    // 5. Off the task bar when the tray brings the window back; otherwise it keeps its entry.
    if (hasTray_) setWindowFlag(Qt::Tool, true);

    // 6. The tray icon.
    if (hasTray_) {
        tray_ = std::make_unique<CGTray>(this);
        // The tray shows the window icon set above. A null icon makes Create return false and
        // shows nothing, though tray_ stays set, and the notifier made next connects to it only
        // because it exists.
        tray_->Create(GetSafeHwnd(), windowIcon());
    }
    // Before the engine runs: it may report finished transfers from the start.
    CreateTransferNotifier();

    // 7. The transfer engine, 8. the request layer.
    StartTransferEngine();
    // Once both run: when the network comes back after an outage, the transfers it cut off
    // start again and the folder on show is listed again.
    networkWatch_ = new CNetworkWatch(this);
    connect(networkWatch_, &CNetworkWatch::NetworkReturned, this, &CKivoDlg::OnNetworkReturned);
    // Started only after the handler is connected.
    networkWatch_->Start();

    // 9. The icons of the list.
    icons_ = std::make_shared<CFileIconStrip>();
    // If the strip cannot be read, the icons stay blank and the list keeps its layout. The result
    // is not checked.
    icons_->LoadFromSkin();
    // The list shares ownership of the strip.
    list_->SetIconStrip(icons_);

    // 10. The first request of the loading chain.
    caller_.RequestUserInfo();

    // 11. The link, the layout.
    link_->setText(Text(111));
    link_->setAccessibleName(link_->text());
    // ConnectSignals needs the transfer list made above. It also makes the name dialog and the
    // file commands.
    ConnectSignals();
    Layout();

    // 12. The timers.
    settleTimer_->start();
    statusTimer_->start();
    // Centres the window in its screen's available area; with no screen, the window stays where it
    // is.
    if (QScreen* screen = this->screen()) {
        const QRect available = screen->availableGeometry();
        // For example, an available area of 1920 x 1040 at 0,0 has its centre at 959,519, and a
        // window still 980 x 640 has its centre at 489,319. The window therefore moves to 470,200.
        move(available.center() - rect().center());
    }
    raise();
    (void)kernel;
}

// Gives each control its skin class and skin name. The last argument is 1 only for the menus here
// and for the transfer button's later re-skin.
void CKivoDlg::SkinControls() {
    dsSkinWindow(this, kSkinDialog, L"mainwnd", 0);
    dsSkinWindow(tree_, kSkinTree, L"KivoTree", 0);
    dsSkinWindow(list_, kSkinList, L"listctrl", 0);
    dsSkinWindow(upload_, kSkinDropDownButton, L"uploadbtn", 0);
    dsSkinWindow(download_, kSkinDropDownButton, L"downloadbtn", 0);
    dsSkinWindow(createFolder_, kSkinButton, L"createfolderbtn", 0);
    dsSkinWindow(delete_, kSkinButton, L"delfilebtn", 0);
    dsSkinWindow(rename_, kSkinButton, L"renamebtn", 0);
    dsSkinWindow(refresh_, kSkinButton, L"refreshbtn", 0);
    dsSkinWindow(settings_, kSkinButton, L"settingbtn", 0);
    dsSkinWindow(transfers_, kSkinButton, L"translistbtn.nor", 0);
    dsSkinWindow(greeting_, kSkinStatic, L"static.greeting", 0);
    dsSkinWindow(status_, kSkinStatic, L"static.right", 0);
    dsSkinWindow(link_, kSkinStatic, L"linkstatic", 0);
    for (QMenu* menu : {listMenu_, downloadMenu_, uploadMenu_, trayMenu_, systemMenu_})
        dsSkinWindow(menu, kSkinMenu, L"menu", 1);
    // Sizes are fixed only after skinning. Each comes from the skinned size hint but is never
    // below 72 x 32, or 84 x 32 for the drop-down buttons, while the transfer button is exactly 36
    // x 32. Layout moves these buttons but never resizes them.
    for (QPushButton* button : {createFolder_, delete_, rename_, refresh_, settings_}) {
        button->setFixedSize(button->sizeHint().expandedTo(QSize(72, 32)));
    }
    for (QToolButton* button :
         {static_cast<QToolButton*>(upload_), static_cast<QToolButton*>(download_)}) {
        button->setFixedSize(button->sizeHint().expandedTo(QSize(84, 32)));
    }
    transfers_->setFixedSize(36, 32);
}

void CKivoDlg::StartTransferEngine() {
    auto kernel = IVQKernel::GetInstance();
    std::wstring dataDir;
    std::wstring token;
    {
        std::lock_guard lock(kernel->GetModelLock());
        dataDir = kernel->GetAppPathPtr()->GetDataDir();
        if (auto info = kernel->GetUsrPtr()->GetTokenInfo()) token = AnsiToWide(info->access_token);
    }
    const std::wstring apiHost = Utf8ToWide(kivo::platform::Deployment().apiHost);
    CLOUD_DOC_UD::Initialize(dataDir.c_str(), apiHost.c_str());
    CLOUD_DOC_UD::SetAccessToken(token.c_str());
    CLOUD_DOC_UD::SetCloudDocTaskCallBack(&CZULCaller::TransferCallBack);
    // The speed limits chosen in the settings hold from the start.
    ApplyStoredSpeedLimits(kernel->GetAppPathPtr()->GetAppCfgDbPath(),
                           &CLOUD_DOC_UD::SetSpeedLimits);

    // The request layer posts its messages to this handle; the destructor sets it back to 0.
    caller_.SetNotifyWindow(GetSafeHwnd());
    // The request layer posts WM_TRANSFER_STATE, WM_NODES_ADDED and WM_DOWNLOADS_DONE after
    // every note; their handlers take everything queued so far, so one on its way answers for
    // the later ones (CCoalescedPosts).
    std::shared_ptr<CCoalescedPosts> posts = coalescedPosts_;
    caller_.SetPostFunction(
        [posts](uint64_t window, unsigned message, uintptr_t wParam, intptr_t lParam) {
            // ShouldPost is false when one of these messages is already on its way, and this one
            // is then dropped. Returning true reports the dropped message as delivered.
            if (!posts->ShouldPost(message)) return true;
            if (CMessageRouter::PostMessage(window, message, wParam, lParam)) return true;
            // A failed post is reported back to the coalescer, and false goes back to the request
            // layer.
            posts->PostFailed(message);
            return false;
        });
    caller_.SetActivityFunction([](const std::wstring& name, const std::wstring& detail) {
        kivo::app::RecordActivity(name, detail);
    });
    // The transfer list is captured rather than this. The destructor clears the sink first, and
    // the list is deleted after the destructor's body.
    CTransListDlg* list = transList_;
    caller_.SetTransferItemSink(
        [list](const stTransItemData& item) { list->ApplyTaskNotify(item); });
    caller_.LoadHistoryDoneTasks();
}

// Ignored once the window is ending. Otherwise transfers that failed on the network are retried,
// and the open folder is refreshed through the same command as the refresh button.
void CKivoDlg::OnNetworkReturned() {
    if (exiting_) return;
    transList_->RetryNetworkFailures();
    OnCommand(kIdRefresh);
}

// One desktop notification per batch of transfers that ends while the window is hidden; a
// click on it opens the transfer list as the transfer button does.
void CKivoDlg::CreateTransferNotifier() {
    CTransferNotifier::Seams seams;
    // Minimised counts as not shown, just as hidden does.
    seams.windowShown = [this] { return isVisible() && !isMinimized(); };
    // A new store is read at each call, so a change made in the settings takes effect on the next
    // batch.
    seams.enabled = [] {
        return CTransferNotifyStore(IVQKernel::GetInstance()->GetAppPathPtr()->GetAppCfgDbPath())
            .Load();
    };
    seams.openTransferList = [this] { OnCommand(kIdTransfers); };
    // False when there is no tray, or when ShowMessage refuses because the icon is not shown or
    // the desktop has no such messages.
    seams.trayMessage = [this](const QString& title, const QString& body) {
        return tray_ && tray_->ShowMessage(title, body);
    };
    notifier_ = new CTransferNotifier(
        std::move(seams), new CDBusNotificationSender(CTransferNotifier::DefaultActionText()),
        this);
    notifier_->Watch(transList_);
    // A click on a tray message is handled the same way as a click on a desktop notification.
    if (tray_)
        connect(tray_.get(), &CGTray::MessageClicked, notifier_, &CTransferNotifier::OnClicked);
}

void CKivoDlg::ConnectSignals() {
    // currentItemChanged covers every change of workspace, whether by click or keyboard.
    // itemClicked also fires on a click of the current item, and that click only asks for the
    // quota again.
    connect(tree_, &QTreeWidget::currentItemChanged, this, &CKivoDlg::OnTreeSelectionChanged);
    connect(tree_, &QTreeWidget::itemClicked, this,
            [this](QTreeWidgetItem* item) { OnTreeClicked(item); });
    connect(list_, &CKivoListView::ItemDoubleClicked, this, &CKivoDlg::OpenItem);
    connect(list_, &CKivoListView::ItemRightClicked, this, &CKivoDlg::OnListRightClick);
    // Files dropped on the list take the same upload path as files dropped on the window in
    // dropEvent.
    connect(list_, &CKivoListView::FilesDropped, this,
            [this](const QStringList& paths) { commands_->UploadPaths(paths); });
    connect(pathbar_, &CPathbar::FolderClicked, this, &CKivoDlg::OnPathItemClicked);
    connect(upload_, &QToolButton::clicked, this, [this] { OnCommand(kIdUpload); });
    connect(download_, &QToolButton::clicked, this, [this] { OnCommand(kIdDownload); });
    connect(createFolder_, &QPushButton::clicked, this, [this] { OnCommand(kIdCreateFolder); });
    connect(delete_, &QPushButton::clicked, this, [this] { OnCommand(kIdDelete); });
    connect(rename_, &QPushButton::clicked, this, [this] { OnCommand(kIdRename); });
    connect(refresh_, &QPushButton::clicked, this, [this] { OnCommand(kIdRefresh); });
    connect(settings_, &QPushButton::clicked, this, [this] { OnCommand(kIdSettings); });
    connect(transfers_, &QPushButton::clicked, this, [this] { OnCommand(kIdTransfers); });
    connect(settleTimer_, &QTimer::timeout, this, &CKivoDlg::OnSettleTimer);
    connect(statusTimer_, &QTimer::timeout, this, &CKivoDlg::OnStatusTimer);

    // The name dialog is made once and shared with the file commands.
    nameDlg_ = new CInputDirNameDlg(this);
    CMainFileCommands::Context context;
    context.window = this;
    context.list = list_;
    context.caller = &caller_;
    context.nameDialog = nameDlg_;
    context.seams = &seams_;
    // The commands read the workspace and folder through functions, so they always see the current
    // ones rather than copies taken now.
    context.workspaceId = [this] { return SelectedWorkspaceId(); };
    context.currentFolderId = [this] { return currentFolderId_; };
    commands_ = std::make_unique<CMainFileCommands>(std::move(context));
}

// Layout in the skin's client rectangle, as the window's controls have always been placed:
// toolbar row on top, path bar below it, the tree at the left, the list at the right with
// the tip strip under it when shown, the link and the status line at the bottom.
void CKivoDlg::Layout() {
    QRect area;
    dsGetClientRect(this, &area);
    // right and bottom are one past the last pixel, so a width reaching the edge is right minus
    // its x.
    const int left = area.left();
    const int top = area.top();
    const int right = area.right() + 1;
    const int bottom = area.bottom() + 1;

    // The tree starts 77 pixels below the top, under the 44-pixel toolbar row and the 33-pixel
    // path bar, and stops 30 pixels above the bottom for the link row. Heights are clamped at 0 on
    // a window that is too small.
    tree_->setGeometry(1, top + 77, 160, std::max(0, bottom - 30 - (top + 77)));
    // The tip strip is 42 pixels high and starts 72 pixels above the bottom, and the list then
    // ends at the strip's top. For a 640-high area at 0, the list runs from 77 to 568 with the
    // strip and to 610 without it.
    if (tipVisible_) tip_->setGeometry(162, bottom - 72, std::max(0, right - 162), 42);
    const int listBottom = tipVisible_ ? bottom - 72 : bottom - 30;
    list_->setGeometry(162, top + 77, std::max(0, right - 162),
                       std::max(0, listBottom - (top + 77)));
    pathbar_->setGeometry(left, top + 44, right - left, 33);

    // Buttons run left to right, 10 pixels apart, each centred in the 44-pixel row; a 32-high
    // button sits at top plus 6.
    int x = left + 10;
    for (QWidget* button : std::initializer_list<QWidget*>{upload_, download_, createFolder_,
                                                           delete_, rename_, refresh_, settings_}) {
        button->move(x, top + (44 - button->height()) / 2);
        x += button->width() + 10;
    }
    // The transfer button keeps 8 pixels from the right edge.
    transfers_->move(right - 8 - transfers_->width(), top + (44 - transfers_->height()) / 2);
    const int greetingRight = transfers_->x() - 12;
    // x already stands 10 pixels past the last button, so the greeting starts 20 pixels past that
    // button and ends 12 pixels before the transfer button, with its text aligned right.
    greeting_->setGeometry(x + 10, top, std::max(0, greetingRight - x - 10), 44);
    greeting_->setAlignment(Qt::AlignRight | Qt::AlignVCenter);

    // The link takes the size of its text. The status line starts 10 pixels past the link, shares
    // its row and height, and stops 10 pixels from the right edge.
    link_->adjustSize();
    link_->move(10, bottom - 22);
    const int statusLeft = link_->x() + link_->width() + 10;
    status_->setGeometry(statusLeft, link_->y(), std::max(0, right - 10 - statusLeft),
                         link_->height());
    // The grip uses the widget's own rectangle, not the skin's client area, so it stays in the
    // window's corner; raise keeps it above the list.
    sizeGrip_->setGeometry(width() - 16, height() - 16, 16, 16);
    sizeGrip_->raise();
}

void CKivoDlg::resizeEvent(QResizeEvent* event) {
    CZULCallWnd::resizeEvent(event);
    Layout();
}

// Each known message goes to its handler and is reported as handled; every other message goes to
// the base class.
bool CKivoDlg::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    switch (message) {
        case WM_USERINFO_DONE:
            OnUserInfoDone(static_cast<int>(wParam));
            return true;
        case WM_WORKSPACES_DONE:
            OnWorkSpacesDone(static_cast<int>(wParam));
            return true;
        case WM_TRAY_NOTIFY:
            // The tray puts the mouse message in lParam's low word, so the high bits are dropped.
            // For example, 0x00010202 gives 0x0202, a left-button up.
            OnTrayNotify(static_cast<unsigned>(lParam & 0xFFFF));
            return true;
        case WM_REFRESH_LIST:
            OnRefreshList();
            return true;
        case WM_TRANSFER_STATE:
            OnTransferState();
            return true;
        case WM_FOLDER_UP:
            OnFolderUp();
            return true;
        case WM_SET_ITEM_ICON:
            // wParam is the row and lParam the icon index, in the order OnDownloadsDone posts
            // them.
            OnSetItemIcon(static_cast<int>(wParam), static_cast<int>(lParam));
            return true;
        case WM_DOWNLOADS_DONE:
            OnDownloadsDone();
            return true;
        case WM_NODES_ADDED:
            OnNodesAdded();
            return true;
        case WM_QUOTA_DONE:
            OnQuotaDone();
            return true;
        case WM_SHOW_TIP:
            // A wParam of 1 from a quota answer shows the strip; a 0 from the close button hides
            // it.
            OnShowTip(wParam != 0);
            return true;
        case WM_NODES_DELETED:
            OnNodesDeleted();
            return true;
        case WM_NO_PREVIEW:
            OnNoPreview();
            return true;
        case WM_OPEN_PREVIEW:
            OnOpenPreview();
            return true;
        case WM_SESSION_EXPIRED:
            OnSessionExpired(static_cast<unsigned long>(wParam));
            return true;
        case kSkinDropDownMessage:
            OnDropDown(static_cast<int>(wParam));
            return true;
        default:
            return CZULCallWnd::OnMessage(message, wParam, lParam);
    }
}

void CKivoDlg::PostToSelf(unsigned message, uintptr_t wParam, intptr_t lParam) {
    CMessageRouter::PostMessage(GetSafeHwnd(), message, wParam, lParam);
}

// The seam replaces the message box when it is set. Otherwise only a Yes answer counts as yes.
bool CKivoDlg::AskYesNo(const QString& text) {
    if (seams_.askYesNo) return seams_.askYesNo(this, text);
    return KivoMessageBox(this, text, QMessageBox::Yes | QMessageBox::No, QMessageBox::Question) ==
           QMessageBox::Yes;
}

std::string CKivoDlg::SelectedWorkspaceId() const {
    QTreeWidgetItem* item = tree_->currentItem();
    // Empty when no workspace is selected. Callers treat an empty id as nothing to do.
    return item ? item->data(0, kWorkspaceRole).toString().toStdString() : std::string();
}

// ---- The loading chain ---------------------------------------------------------------------

void CKivoDlg::OnUserInfoDone(int result) {
    // Any non-zero result stops the chain here: no workspaces are asked for and the greeting stays
    // empty.
    if (result != 0) {
        Log().Info() << L"无法获取用户信息!" << std::endl;
        return;
    }
    auto kernel = IVQKernel::GetInstance();
    long long userId = 0;
    std::wstring userName;
    {
        std::lock_guard lock(kernel->GetModelLock());
        userId = kernel->GetUsrPtr()->GetUsrId();
        userName = kernel->GetUsrPtr()->GetUsrName();
    }
    auto paths = kernel->GetAppPathPtr();
    CRootPathStore store(paths->GetAppCfgDbPath());
    // A download root stored for this user replaces the current one. With none stored, the path
    // stays as it is.
    if (auto root = store.Load(userId)) paths->SetRootPath(*root);
    greeting_->setText(Text(104) + QString::fromStdWString(userName));
    greeting_->setAccessibleName(greeting_->text());
    caller_.RequestWorkSpaces();
}

void CKivoDlg::OnWorkSpacesDone(int result) {
    // A failed answer leaves the tree empty.
    if (result != 0) return;
    std::vector<std::pair<std::string, std::wstring>> workspaces;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        for (const auto& element : kernel->GetWorkSpacePtr()->GetAllWorkSpace())
            if (element) workspaces.emplace_back(element->id, element->name);
    }
    // Without a loaded skin, the tree items get a null icon.
    const QIcon icon(dsIsSkinLoaded()
                         ? QIcon(dsGetSkinImage(QStringLiteral("tree.workspace"), QSize(18, 18)))
                         : QIcon());
    for (const auto& [id, name] : workspaces) {
        // A root-folder request goes out for each workspace as its item is added.
        caller_.RequestRootFolder(id);
        auto* item = new QTreeWidgetItem(tree_, QStringList(QString::fromStdWString(name)));
        item->setData(0, kWorkspaceRole, QString::fromStdString(id));
        item->setData(0, Qt::AccessibleTextRole, QString::fromStdWString(name));
        item->setIcon(0, icon);
    }
    // Selecting the first item runs OnTreeSelectionChanged with no previous item, and that handler
    // asks for no quota then. This is why the first workspace's quota is asked for here.
    if (QTreeWidgetItem* first = tree_->topLevelItem(0)) {
        tree_->setCurrentItem(first);
        caller_.RequestQuota(first->data(0, kWorkspaceRole).toString().toStdString());
    }
}

// ---- Workspaces, folders, the list ---------------------------------------------------------

void CKivoDlg::OnTreeSelectionChanged(QTreeWidgetItem* current, QTreeWidgetItem* previous) {
    Log().Info() << L"sel work space [start]" << std::endl;
    // A child item is put back to the previous one with the tree's signals blocked, so this
    // handler does not run again for the reset.
    if (current && current->parent()) {
        // Only workspaces are selectable.
        QSignalBlocker block(tree_);
        tree_->setCurrentItem(previous);
        Log().Info() << L"sel work space [end]" << std::endl;
        return;
    }
    // The path bar is cleared on every change of workspace. With no current item, the folder is
    // forgotten as well.
    pathbar_->Clear();
    if (!current) {
        currentFolderId_.clear();
        Log().Info() << L"sel work space [end]" << std::endl;
        return;
    }
    const std::string workspaceId = current->data(0, kWorkspaceRole).toString().toStdString();
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        // Empty while the workspace's root folder is still unknown. OnRefreshList fills it in
        // later and adds the first path item.
        currentFolderId_ = kernel->GetWorkSpacePtr()->GetRootPathID(workspaceId);
    }
    // Only a return of 1 posts WM_REFRESH_LIST. OpenFolder, OnFolderUp and ProcessAddedRecords
    // follow the same pattern.
    if (caller_.RequestFileList(0, workspaceId, std::string()) == 1) PostToSelf(WM_REFRESH_LIST);
    if (!currentFolderId_.empty()) pathbar_->AddItem(workspaceId, currentFolderId_);
    // The quota strip follows the selection, however it was made (a click, the keyboard).
    if (previous) caller_.RequestQuota(workspaceId);
    Log().Info() << L"sel work space [end]" << std::endl;
}

void CKivoDlg::OnTreeClicked(QTreeWidgetItem* item) {
    // Child items are ignored. A click on a workspace asks for its quota even when that workspace
    // is already selected.
    if (!item || item->parent()) return;
    caller_.RequestQuota(item->data(0, kWorkspaceRole).toString().toStdString());
}

void CKivoDlg::OpenFolder(const std::string& folderId) {
    const std::string workspaceId = SelectedWorkspaceId();
    // Does nothing without a selected workspace or without a folder id.
    if (workspaceId.empty() || folderId.empty()) return;
    // Set before the request, so any rebuild it leads to lists this folder.
    currentFolderId_ = folderId;
    if (caller_.RequestFileList(0, workspaceId, folderId) == 1) PostToSelf(WM_REFRESH_LIST);
    pathbar_->AddItem(workspaceId, folderId);
}

void CKivoDlg::OpenItem(int index) {
    // A row whose ids are missing, or whose node is no longer in the model, only logs an error.
    // Folders open in the list; files go to the file commands.
    if (index < 0) return;
    const auto ids = list_->GetItemIds(index);
    std::optional<NodeSnapshot> node;
    if (ids) node = ReadNode(ids->workspaceId, ids->fileId);
    if (!node) {
        Log().Err() << L"文件节点数据为空！！！！" << std::endl;
        return;
    }
    if (node->isFolder) {
        OpenFolder(node->fileId);
        return;
    }
    commands_->OpenFile(*node);
}

void CKivoDlg::OnPathItemClicked(const std::string& workspaceId, const std::string& folderId) {
    // A click from a path bar that belongs to another workspace is ignored. The list is rebuilt
    // from the model without any new request.
    if (workspaceId != SelectedWorkspaceId() || folderId.empty()) return;
    currentFolderId_ = folderId;
    PostToSelf(WM_REFRESH_LIST);
}

void CKivoDlg::OnFolderUp() {
    // Looks up the current folder's parent in the model. At the root, or when the node is not in
    // the model, the parent id is empty and nothing changes.
    if (currentFolderId_.empty()) return;
    const std::string workspaceId = SelectedWorkspaceId();
    std::string parentId;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        if (CZULFileNode* node =
                kernel->GetWorkSpacePtr()->GetFileNode(workspaceId, currentFolderId_))
            parentId = node->GetParentID();
    }
    if (parentId.empty()) return;
    // The current folder moves up before the request, so any refresh it posts lists the parent.
    currentFolderId_ = parentId;
    if (caller_.RequestFileList(0, workspaceId, parentId) == 1) PostToSelf(WM_REFRESH_LIST);
    // The path bar drops its last item to match.
    pathbar_->StepUp();
}

void CKivoDlg::OnRefreshList() {
    Log().Info() << L"更新文件列表 [start]：" << std::endl;
    // The queues are emptied and stay locked until the list is rebuilt: what they held is
    // already in the model, which the rebuild reads.
    CQueueLocks queues(caller_);
    // What the queues held is dropped, except what the model does not hold yet: a root
    // folder still to be listed, a missing parent folder still to be asked for, and a
    // deletion that the model has not seen (the rebuild would show the file again).
    const auto added = queues.TakeAddedNodes();
    const auto deleted = queues.TakeDeletedNodes();
    // Finished downloads are dropped, because the rebuild reads each node's download state into
    // its icon.
    queues.TakeFinishedDownloads();
    {
        // Queue locks are taken before the model lock here and in every other handler, so the two
        // locks are never taken in the opposite order.
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        for (const auto& pair : deleted)
            if (pair) kernel->GetWorkSpacePtr()->DelFileNode(pair->workspaceId, pair->fileId);
    }
    // The selection survives the rebuild when its node is still in the folder.
    const std::optional<CKivoListItemIds> selected = list_->GetItemIds(list_->GetSelectedIndex());

    std::vector<CKivoListItem> items;
    const std::string workspaceId = SelectedWorkspaceId();
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        auto workspaces = kernel->GetWorkSpacePtr();
        // A workspace chosen before its root was known gets its root folder here.
        if (currentFolderId_.empty() && !workspaceId.empty())
            currentFolderId_ = workspaces->GetRootPathID(workspaceId);
        Log().Info() << L"更新文件列表 WID：" << AnsiToWide(workspaceId) << L" FolderID:"
                     << AnsiToWide(currentFolderId_) << std::endl;
        const auto children = workspaces->GetChildFiles(workspaceId, currentFolderId_);
        Log().Info() << L"更新文件列表 文件个数：" << children.size() << std::endl;

        // Nodes are held as shared pointers while sorting, so none expires between computing its
        // key and making its row.
        struct Entry {
            kivo::present::ChildSortKey key;
            std::shared_ptr<CZULFileNode> node;
        };
        std::vector<Entry> entries;
        entries.reserve(children.size());
        for (const auto& weak : children) {
            Entry entry;
            entry.node = weak.lock();
            // Expired nodes still take part in the sort, marked as missing, and are skipped when
            // the rows are made.
            entry.key.exists = entry.node != nullptr;
            if (entry.node) {
                entry.key.isFolder = entry.node->IsFolder();
                const wchar_t* name = entry.node->GetFileName();
                entry.key.name = kivo::platform::WideToUtf16(name ? name : L"");
            }
            entries.push_back(std::move(entry));
        }
        // stable_sort keeps the model's order among children that compare equal.
        std::stable_sort(entries.begin(), entries.end(), [](const Entry& a, const Entry& b) {
            return kivo::present::ChildComesBefore(a.key, b.key);
        });
        items.reserve(entries.size());
        for (const Entry& entry : entries) {
            // Nodes marked as deleted are left out of the list.
            if (!entry.node || entry.node->IsDeleted()) continue;
            items.push_back(ItemOf(*entry.node));
        }
    }
    // SetItems replaces every row, so the earlier selection is found again by its ids rather than
    // its row.
    list_->SetItems(std::move(items));
    if (selected) {
        const int row = list_->FindItemByIds(selected->workspaceId, selected->fileId);
        if (row >= 0) list_->SelectItem(row);
    }
    // A workspace selected before its root folder was known gets its first path item now.
    if (pathbar_->GetItemCount() == 0 && !workspaceId.empty() && !currentFolderId_.empty())
        pathbar_->AddItem(workspaceId, currentFolderId_);
    list_->setFocus();
    // Records taken from the queue are processed without inserting rows, because the rebuild
    // already shows them. Only root listings and parent requests come of them.
    ProcessAddedRecords(added, false);
    Log().Info() << L"更新文件列表 [end]：" << std::endl;
}

void CKivoDlg::OnNodesAdded() {
    coalescedPosts_->Handling(WM_NODES_ADDED);  // before the queue is taken
    int remembered = -1;
    {
        // The queue stays locked while its records are processed. ProcessAddedRecords takes the
        // model lock inside that.
        std::lock_guard queueLock(caller_.AddedNodeQueue().Mutex());
        remembered = ProcessAddedRecords(caller_.AddedNodeQueue().TakeAllLocked(), true);
    }
    // The last inserted row is selected and the list scrolled to the bottom. A row index outside
    // the list is ignored.
    if (remembered >= 0 && remembered < list_->GetItemCount()) {
        list_->SelectItem(remembered);
        list_->ScrollToBottom();
    }
}

// Decides each record's step under the model lock and carries it out after the lock is released,
// so requests and list changes never run with the model locked. A root record is listed. A node
// whose parent the model lacks has that parent asked for. A node in the folder on show becomes a
// new row, but only when rows are wanted. The function returns the last inserted row, or -1.
int CKivoDlg::ProcessAddedRecords(const std::vector<std::shared_ptr<NodeRecord>>& records,
                                  bool insertItems) {
    int remembered = -1;
    auto kernel = IVQKernel::GetInstance();
    for (const auto& record : records) {
        if (!record) continue;
        enum class Step { kSkip, kListRoot, kAskParent, kAddItem } step = Step::kSkip;
        CKivoListItem item;
        {
            std::lock_guard lock(kernel->GetModelLock());
            auto workspaces = kernel->GetWorkSpacePtr();
            CZULFileNode* node = workspaces->GetFileNode(record->workspaceId, record->fileId);
            if (!node) {
                step = Step::kSkip;
            } else if (record->root == 1) {
                step = Step::kListRoot;
            } else if (node->GetParentID().empty() && !record->parentId.empty()) {
                step = Step::kAskParent;
            } else if (insertItems && !node->GetParentID().empty() &&
                       node->GetParentID() == currentFolderId_ &&
                       record->workspaceId == SelectedWorkspaceId()) {
                step = Step::kAddItem;
                item = ItemOf(*node);
            }
        }
        switch (step) {
            case Step::kListRoot:
                // A root is listed in any workspace, but the list is rebuilt only when the root
                // belongs to the selected workspace.
                if (caller_.RequestFileList(0, record->workspaceId, record->fileId) == 1 &&
                    record->workspaceId == SelectedWorkspaceId())
                    PostToSelf(WM_REFRESH_LIST);
                break;
            case Step::kAskParent:
                caller_.RequestFileMeta(record->workspaceId, record->parentId);
                break;
            case Step::kAddItem:
                remembered = list_->InsertItem(std::move(item));
                break;
            case Step::kSkip:
                break;
        }
    }
    return remembered;
}

void CKivoDlg::OnNodesDeleted() {
    Log().Info() << L"删除文件 [start]：" << std::endl;
    // The queue stays locked for the whole loop.
    std::lock_guard queueLock(caller_.DeletedNodeQueue().Mutex());
    const auto pairs = caller_.DeletedNodeQueue().TakeAllLocked();
    auto kernel = IVQKernel::GetInstance();
    for (const auto& pair : pairs) {
        if (!pair) continue;
        QString name;
        bool shown = false;
        {
            std::lock_guard lock(kernel->GetModelLock());
            auto workspaces = kernel->GetWorkSpacePtr();
            // Only a node in the selected workspace's open folder has a row to remove.
            if (CZULFileNode* node = workspaces->GetFileNode(pair->workspaceId, pair->fileId)) {
                shown = pair->workspaceId == SelectedWorkspaceId() &&
                        node->GetParentID() == currentFolderId_;
                const wchar_t* text = node->GetFileName();
                name = QString::fromWCharArray(text ? text : L"");
            }
            // The node is removed from the model even when it was not found; the name then stays
            // empty and no row is removed.
            workspaces->DelFileNode(pair->workspaceId, pair->fileId);
        }
        if (shown) {
            // The row is looked up by its name rather than by its ids.
            const int index = list_->FindItem(name);
            if (index >= 0) list_->DeleteItem(index);
        }
    }
    Log().Info() << L"删除文件 [end]：" << std::endl;
}

void CKivoDlg::OnDownloadsDone() {
    coalescedPosts_->Handling(WM_DOWNLOADS_DONE);  // before the queue is taken
    std::lock_guard queueLock(caller_.FinishedDownloadQueue().Mutex());
    const auto records = caller_.FinishedDownloadQueue().TakeAllLocked();
    auto kernel = IVQKernel::GetInstance();
    for (const auto& record : records) {
        if (!record) continue;
        // Rows are found by ids, so a download with no row on show is skipped.
        const int index = list_->FindItemByIds(record->workspaceId, record->fileId);
        if (index < 0) continue;
        int image = -1;
        {
            std::lock_guard lock(kernel->GetModelLock());
            if (CZULFileNode* node =
                    kernel->GetWorkSpacePtr()->GetFileNode(record->workspaceId, record->fileId)) {
                const wchar_t* name = node->GetFileName();
                // Folders keep the folder icon, and files take their downloaded form. A node
                // missing from the model leaves image at -1, so nothing is posted for it.
                image = node->IsFolder()
                            ? kivo::present::GetFileIconIndex(L"norfolder", false)
                            : kivo::present::GetFileIconIndex(
                                  kivo::present::GetFileExtension(name ? name : L""), true);
            }
        }
        // The icon is set by a later message, after this handler has released the queue.
        if (image >= 0) PostToSelf(WM_SET_ITEM_ICON, static_cast<uintptr_t>(index), image);
    }
}

void CKivoDlg::OnSetItemIcon(int index, int image) {
    Log().Info() << L"更改图标：" << index << L" " << image << std::endl;
    list_->SetItemImage(index, image);
}

// ---- Quota, tip strip, status line, preview -------------------------------------------------

void CKivoDlg::OnQuotaDone() {
    // The quota shown is always the selected workspace's, whichever workspace the answer was for.
    const std::string workspaceId = SelectedWorkspaceId();
    stQuota quota;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        quota = kernel->GetWorkSpacePtr()->GetQuota(workspaceId);
    }
    tip_->SetText(QString::fromStdWString(kivo::present::FormatQuotaText(quota)));
    // Shown through WM_SHOW_TIP, the same message the strip's close button posts with 0.
    PostToSelf(WM_SHOW_TIP, 1);
}

void CKivoDlg::OnShowTip(bool show) {
    tipVisible_ = show;
    tip_->setVisible(show);
    // Layout moves the list's bottom edge to make room for the strip or to give that room back.
    Layout();
}

void CKivoDlg::OnNoPreview() {
    // Restarting the timer gives the text a full interval before OnStatusTimer clears it.
    statusTimer_->stop();
    status_->setText(QStringLiteral("服务端没有模型预览文件"));
    status_->setAccessibleName(status_->text());
    statusTimer_->start();
}

void CKivoDlg::OnStatusTimer() {
    status_->clear();
    status_->setAccessibleName(QStringLiteral("状态"));
}

void CKivoDlg::OnOpenPreview() {
    // Takes every address queued so far. Only addresses that IsWebUrl accepts are opened, each
    // through the seam when one is set.
    for (const std::string& address : caller_.TakePreviewUrls()) {
        const QUrl url(QString::fromStdString(address), QUrl::StrictMode);
        if (!IsWebUrl(url)) continue;
        if (seams_.openUrl)
            seams_.openUrl(url);
        else
            OpenWebUrl(url);
    }
}

// Runs on each tick of the settle timer until EndWindow stops the timer.
void CKivoDlg::OnSettleTimer() { changeHandler_->SettlePendingChanges(); }

// ---- Commands ------------------------------------------------------------------------------

void CKivoDlg::OnCommand(int id) {
    // Buttons, menu items and tray items all arrive here by id; unknown ids do nothing.
    switch (id) {
        case kIdUpload:
            commands_->UploadFiles();
            break;
        case kCmdUploadFolder:
            commands_->UploadFolder();
            break;
        case kIdDownload:
            commands_->Download();
            break;
        case kIdDownloadTo:
            commands_->DownloadTo();
            break;
        case kCmdOpen:
            // Acts on the selected row; OpenItem ignores -1.
            OpenItem(list_->GetSelectedIndex());
            break;
        case kIdRename:
            commands_->Rename();
            break;
        case kIdDelete:
            commands_->Delete();
            break;
        case kIdCreateFolder:
            commands_->CreateFolder();
            break;
        case kIdRefresh:
            OnRefresh();
            break;
        case kIdSettings:
        case kCmdTraySettings:
            OnShowSettings();
            break;
        case kIdTransfers:
            OnShowTransfers();
            break;
        case kCmdTrayExit:
            OnExit();
            break;
        case kCmdAbout:
            OnAbout();
            break;
        default:
            break;
    }
}

void CKivoDlg::OnRefresh() {
    const std::string workspaceId = SelectedWorkspaceId();
    // Needs both a workspace and a folder. The folder's children are cleared from the model, then
    // the list is asked for with 1 as the first argument, where every other caller passes 0, and
    // the quota is asked for too.
    if (workspaceId.empty() || currentFolderId_.empty()) return;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        if (CZULFileNode* node =
                kernel->GetWorkSpacePtr()->GetFileNode(workspaceId, currentFolderId_))
            node->ClearChild();
    }
    caller_.RequestFileList(1, workspaceId, currentFolderId_);
    caller_.RequestQuota(workspaceId);
}

void CKivoDlg::SetSignInAccount(const std::wstring& userName, desktop::PasswordVault* vault) {
    // A null vault makes OnSessionExpired create and keep a vault of its own.
    signInUser_ = userName;
    vault_ = vault;
}

CLoginDlg* CKivoDlg::SessionDlg() const { return sessionDlg_.data(); }

void CKivoDlg::OnSessionExpired(unsigned long code) {
    // Ignored while the window is ending. The expiry code is only logged.
    if (exiting_) return;
    if (sessionDlg_) {
        // Already asking: every refusal meanwhile has the same answer.
        sessionDlg_->raise();
        sessionDlg_->activateWindow();
        return;
    }
    Log().Info() << L"登录已过期，请用户重新登录> code:" << code << std::endl;
    if (!vault_) {
        // The window's own vault is made once and kept. The destructor deletes login dialogs
        // before this member goes.
        if (!ownVault_) ownVault_ = std::make_unique<desktop::SecretVault>();
        vault_ = ownVault_.get();
    }
    // The dialog belongs to the window: bring the window up from the tray first, so the
    // question appears over what it concerns.
    ShowFromTray();
    auto* dialog = new CLoginDlg(*vault_, this);
    dialog->setAttribute(Qt::WA_DeleteOnClose);
    dialog->SetSessionUser(signInUser_);
    dialog->SetReason(QStringLiteral("登录已过期，请重新登录"));
    // Only an accepted sign-in goes on, with the user name as typed; a rejected one does nothing
    // more here.
    connect(dialog, &QDialog::finished, this, [this, dialog](int result) {
        if (result == QDialog::Accepted)
            OnSessionRenewed(dialog->UserEdit()->text().toStdWString());
    });
    sessionDlg_ = dialog;
    // Window-modal without a nested loop: the sign-in runs on the request layer's threads
    // and its answer comes back as a message to the dialog.
    dialog->open();
}

void CKivoDlg::OnSessionRenewed(const std::wstring& userName) {
    // Names are compared trimmed and without regard to case. A different user switches the
    // account; the same user keeps the session and goes on with the new token.
    if (QString::compare(QString::fromStdWString(userName).trimmed(),
                         QString::fromStdWString(signInUser_).trimmed(),
                         Qt::CaseInsensitive) != 0) {
        SwitchAccount(userName);
        return;
    }
    std::wstring token;
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        if (auto info = kernel->GetUsrPtr()->GetTokenInfo()) token = AnsiToWide(info->access_token);
    }
    Log().Info() << L"重新登录成功，继续传输" << std::endl;
    // Queued and waiting transfers go on with the new token; nothing of the engine stops.
    if (seams_.setTransferToken)
        seams_.setTransferToken(token);
    else
        CLOUD_DOC_UD::SetAccessToken(token.c_str());
    // Transfers refused while the session was out start again with it.
    caller_.ResumeAfterSignIn();
    // The open folder and quota are asked for again under the new session.
    OnRefresh();
}

void CKivoDlg::OnShowSettings() {
    // Only one settings dialog exists, made on first use and kept afterwards. While it is visible,
    // it is only brought forward.
    if (settingDlg_ && settingDlg_->isVisible()) {
        settingDlg_->raise();
        settingDlg_->activateWindow();
        return;
    }
    if (!settingDlg_) settingDlg_ = new CKivoSettingDlg(this);
    // open shows the dialog window-modal and returns at once.
    settingDlg_->open();
}

void CKivoDlg::OnShowTransfers() {
    transList_->show();
    transList_->raise();
    transList_->activateWindow();
}

void CKivoDlg::OnAbout() {
    CAboutDlg about(this);
    // exec runs a nested loop until the about box closes.
    about.exec();
}

void CKivoDlg::OnLinkClicked() {
    const QUrl url(
        QString::fromStdString(kivo::platform::AppPageUrl(kivo::platform::Deployment())));
    // The address comes from the deployment and opens only when IsWebUrl accepts it.
    if (!IsWebUrl(url)) return;
    if (seams_.openUrl)
        seams_.openUrl(url);
    else
        OpenWebUrl(url);
}

bool CKivoDlg::eventFilter(QObject* watched, QEvent* event) {
    if (watched == link_ && event->type() == QEvent::MouseButtonRelease) {
        // Every release on the link is consumed, but only a left-button release opens the page.
        if (static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) OnLinkClicked();
        return true;
    }
    return CZULCallWnd::eventFilter(watched, event);
}

void CKivoDlg::OnListRightClick(int index, const QPoint& globalPos) {
    // A click off the rows shows no menu. A click on a row selects it first, so the menu's
    // commands act on that row.
    if (index < 0) return;
    list_->SelectItem(index);
    dsTrackPopupMenu(listMenu_, 2, globalPos.x(), globalPos.y(), this, nullptr);
}

void CKivoDlg::OnDropDown(int controlId) {
    // Only the upload and download ids have menus.
    CDropDownButton* button = controlId == kIdUpload     ? upload_
                              : controlId == kIdDownload ? download_
                                                         : nullptr;
    if (!button) return;
    QMenu* menu = button == upload_ ? uploadMenu_ : downloadMenu_;
    const QPoint below = button->mapToGlobal(QPoint(0, button->height()));
    // The button's state is locked for the length of the dsTrackPopupMenu call and unlocked after
    // it.
    dsLockState(button, 1);
    dsTrackPopupMenu(menu, 2, below.x(), below.y(), this, nullptr);
    dsLockState(button, 0);
}

void CKivoDlg::OnTransferState() {
    // Before the state is read: a note after this point posts again.
    coalescedPosts_->Handling(WM_TRANSFER_STATE);
    const bool busy = !transList_->AreAllTransfersDone();
    // Posted after every note: only a change of state repaints the button.
    if (transfersBusy_ && *transfersBusy_ == busy) return;
    // transfersBusy_ starts empty, so the first message always skins the button.
    transfersBusy_ = busy;
    dsSkinWindow(transfers_, kSkinButton, busy ? L"translistbtn.doing" : L"translistbtn.nor", 1);
    transfers_->setToolTip(busy ? QStringLiteral("传输列表（正在传输）")
                                : QStringLiteral("传输列表"));
    transfers_->update();
}

// ---- Tray, hiding, exit --------------------------------------------------------------------

void CKivoDlg::ShowFromTray() {
    // Undoes both hiding by the tray and minimising, then brings the window forward.
    if (!isVisible()) show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

void CKivoDlg::OnTrayNotify(unsigned mouseMessage) {
    // A left click shows the window and a right click shows the tray menu at the cursor. Double
    // and middle clicks do nothing here.
    if (mouseMessage == kTrayLButtonUp) {
        ShowFromTray();
    } else if (mouseMessage == kTrayRButtonUp) {
        raise();
        activateWindow();
        const QPoint cursor = QCursor::pos();
        dsTrackPopupMenu(trayMenu_, 2, cursor.x(), cursor.y(), this, L"menu");
        PostToSelf(0, 0, 0);  // WM_NULL: lets the menu's loop end cleanly
    }
}

void CKivoDlg::changeEvent(QEvent* event) {
    CZULCallWnd::changeEvent(event);
    // Acts only when there is a tray and the window is not ending.
    if (event->type() == QEvent::WindowStateChange && isMinimized() && hasTray_ && !exiting_) {
        // A minimised window leaves the screen and the task bar; the tray brings it back.
        QTimer::singleShot(0, this, [this] {
            if (isMinimized()) hide();
        });
    }
}

void CKivoDlg::closeEvent(QCloseEvent* event) {
    // Once EndWindow has set exiting_, the close goes through.
    if (exiting_) {
        event->accept();
        return;
    }
    // The close box never ends the program: with a tray it hides the window, without one it
    // only minimises it, so the window always has a way back.
    event->ignore();
    if (hasTray_)
        hide();
    else
        showMinimized();
}

void CKivoDlg::reject() {
    // Escape and other rejects act like the close box until EndWindow sets exiting_.
    if (exiting_) {
        CZULCallWnd::reject();
        return;
    }
    if (hasTray_)
        hide();
    else
        showMinimized();
}

void CKivoDlg::OnExit() {
    // Asks only while a transfer is unfinished; a No answer keeps the window open.
    if (!transList_->AreAllTransfersDone() && !AskYesNo(Text(110))) return;
    EndWindow(QDialog::Accepted);
}

void CKivoDlg::SwitchAccount(const std::wstring& userName) {
    Log().Info() << L"切换账号：" << userName << std::endl;
    // The previous account's transfers cannot go on under another account's session: they
    // stop (downloads keep their bytes for a later start) and the window ends, to be made
    // again on the new account's data.
    switchedAccount_ = userName;
    caller_.DropHeldTransfers();  // the previous account's: never started with this session
    EndWindow(kSwitchAccount);
}

void CKivoDlg::ForgetAccountData() {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard lock(kernel->GetModelLock());
    // Empties every workspace from the model under the model lock.
    kernel->GetWorkSpacePtr()->Clear();
}

void CKivoDlg::EndWindow(int result) {
    // StopTask(-1) is called first, then the dialogs and the transfer list close, and the download
    // root is unwatched only if it is being watched.
    CLOUD_DOC_UD::StopTask(-1);
    if (sessionDlg_) sessionDlg_->close();
    if (settingDlg_) settingDlg_->close();
    if (nameDlg_) nameDlg_->close();
    transList_->close();
    const std::wstring root = IVQKernel::GetInstance()->GetAppPathPtr()->GetDownloadPath();
    if (changeWatcher_->IsWatchingDirectory(root)) changeWatcher_->UnwatchDirectory(root);
    settleTimer_->stop();
    // Set just before done. From here on, close and reject end the window instead of hiding it,
    // and returning network, session expiry and minimising are ignored.
    exiting_ = true;
    done(result);
}

void CKivoDlg::dragEnterEvent(QDragEnterEvent* event) {
    // Only drags that carry local paths are accepted.
    if (!CKivoListView::LocalPathsOf(event->mimeData()).isEmpty()) event->acceptProposedAction();
}

void CKivoDlg::dropEvent(QDropEvent* event) {
    const QStringList paths = CKivoListView::LocalPathsOf(event->mimeData());
    if (paths.isEmpty()) return;
    event->acceptProposedAction();
    commands_->UploadPaths(paths);
}

}  // namespace kivo::ui
