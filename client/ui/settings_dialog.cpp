/*
 * Builds and runs the settings dialog. The constructor creates every control, ties each limit box
 * to its spin box, and makes the autostart box act as soon as it is clicked. InitDialog runs from
 * the first showEvent: it skins the controls, fills them from the kernel's download path, the
 * autostart state and the speed-limit and notification stores, then lays them out. Layout places
 * everything at fixed pixel offsets and runs again on every resize. accept reads the controls
 * back, hands the limits to the engine and stores limits, notification choice and root; it closes
 * unless the root's table was unavailable.
 */
#include "settings_dialog.h"

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QSpinBox>

#include "autostart_switch.h"
#include "root_path_store.h"
#include "skin/skin.h"
#include "transfer_notify_store.h"

namespace kivo::ui {
namespace {

// An empty result is what getExistingDirectory returns when the user cancels; OnBrowse checks for
// it.
QString PickFolder(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("请选择目录"), start,
                                             QFileDialog::ShowDirsOnly);
}

// Every value box starts at the default and disabled; InitDialog then sets the value and enabled
// state from the store.
QSpinBox* NewLimitValue(QWidget* parent, const QString& name) {
    auto* value = new QSpinBox(parent);
    value->setRange(SpeedLimits::kMinKiB, SpeedLimits::kMaxKiB);
    value->setSuffix(QStringLiteral(" KiB/s"));
    value->setValue(SpeedLimits::kDefaultKiB);
    value->setAccessibleName(name);
    value->setToolTip(name);
    value->setEnabled(false);  // until its box is ticked
    return value;
}

}  // namespace

// The limits are loaded afresh and converted from KiB/s to bytes per second, with 0 for a limit
// that is off; with an empty setter they are loaded but not handed on.
void ApplyStoredSpeedLimits(const std::wstring& dbPath,
                            const CKivoSettingDlg::SpeedLimitSetter& setter) {
    const SpeedLimits limits = CSpeedLimitStore(dbPath).Load();
    if (setter) setter(limits.UploadBytesPerSecond(), limits.DownloadBytesPerSecond());
}

CKivoSettingDlg::CKivoSettingDlg(QWidget* parent)
    : CSkinDialog(parent),
      pickFolder_(&PickFolder),
      setSpeedLimits_(&CLOUD_DOC_UD::SetSpeedLimits) {
    setWindowTitle(QStringLiteral("设置"));
    rootTitle_ = new QLabel(QStringLiteral("工作空间默认路径设置"), this);
    root_ = new QLineEdit(this);
    // Read-only: the text changes only through OnBrowse, which puts in a canonical native path.
    root_->setReadOnly(true);
    browse_ = new QPushButton(QStringLiteral("浏览"), this);
    browse_->setAutoDefault(false);
    startTitle_ = new QLabel(QStringLiteral("启动设置"), this);
    autostart_ = new QCheckBox(QStringLiteral("开机自动运行"), this);
    speedTitle_ = new QLabel(QStringLiteral("传输速度"), this);
    speedTitle_->setAccessibleName(speedTitle_->text());
    uploadLimitOn_ = new QCheckBox(QStringLiteral("限制上传速度"), this);
    uploadLimitOn_->setAccessibleName(uploadLimitOn_->text());
    uploadLimit_ = NewLimitValue(this, QStringLiteral("上传速度上限（KiB/s）"));
    downloadLimitOn_ = new QCheckBox(QStringLiteral("限制下载速度"), this);
    downloadLimitOn_->setAccessibleName(downloadLimitOn_->text());
    downloadLimit_ = NewLimitValue(this, QStringLiteral("下载速度上限（KiB/s）"));
    uploadLimitOn_->setToolTip(QStringLiteral("所有上传合计不超过所填速度"));
    downloadLimitOn_->setToolTip(QStringLiteral("所有下载合计不超过所填速度"));
    notifyTitle_ = new QLabel(QStringLiteral("通知"), this);
    notifyTitle_->setAccessibleName(notifyTitle_->text());
    notify_ = new QCheckBox(QStringLiteral("传输完成时通知我"), this);
    notify_->setAccessibleName(notify_->text());
    notify_->setToolTip(QStringLiteral("主窗口隐藏时，一批传输全部结束后在桌面上提示一次"));
    notify_->setChecked(true);
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setDefault(true);
    backup_ = new QCheckBox(QStringLiteral("自动备份文件到Kivo云"), this);
    backupFolder_ = new QLineEdit(this);
    backupBrowse_ = new QPushButton(QStringLiteral("浏览"), this);
    backup_->hide();
    backupFolder_->hide();
    backupBrowse_->hide();

    connect(browse_, &QPushButton::clicked, this, &CKivoSettingDlg::OnBrowse);
    connect(backupBrowse_, &QPushButton::clicked, this, [this] { pickFolder_(this, QString()); });
    connect(ok_, &QPushButton::clicked, this, &CKivoSettingDlg::accept);
    // toggled fires only when the state changes, which is why InitDialog also sets the enabled
    // state directly after setChecked.
    connect(uploadLimitOn_, &QCheckBox::toggled, uploadLimit_, &QSpinBox::setEnabled);
    connect(downloadLimitOn_, &QCheckBox::toggled, downloadLimit_, &QSpinBox::setEnabled);
    // clicked fires only on user action, not on setChecked, so InitDialog filling the box does not
    // rewrite the autostart setting; a click takes effect at once, without OK.
    connect(autostart_, &QCheckBox::clicked, this, [this](bool on) {
        autostartFlag_ = on ? 1 : 0;
        CAutoStart::Set(autostartFlag_, this);
    });
    resize(460, 460);
}

void CKivoSettingDlg::InitDialog() {
    // With this guard, a later show keeps the controls as they are and does not reload them from
    // the kernel and the stores.
    if (initialised_) return;
    initialised_ = true;
    dsSkinWindow(this, kSkinDialog, L"settingdlg", 0);
    dsSkinWindow(root_, kSkinEdit, L"edit", 0);
    dsSkinWindow(rootTitle_, kSkinStatic, L"static.YaHei_bold", 0);
    dsSkinWindow(startTitle_, kSkinStatic, L"static.YaHei_bold", 0);
    dsSkinWindow(browse_, kSkinButton, L"button", 0);
    dsSkinWindow(ok_, kSkinButton, L"button", 0);
    dsSkinWindow(autostart_, kSkinCheckBox, L"checkbutton", 0);
    dsSkinWindow(speedTitle_, kSkinStatic, L"static.YaHei_bold", 0);
    dsSkinWindow(uploadLimitOn_, kSkinCheckBox, L"checkbutton", 0);
    dsSkinWindow(downloadLimitOn_, kSkinCheckBox, L"checkbutton", 0);
    dsSkinWindow(notifyTitle_, kSkinStatic, L"static.YaHei_bold", 0);
    dsSkinWindow(notify_, kSkinCheckBox, L"checkbutton", 0);

    auto paths = IVQKernel::GetInstance()->GetAppPathPtr();
    // The edit shows the kernel's current download path, not the user's stored row; accept writes
    // both.
    rootText_ = paths->GetDownloadPath();
    autostartFlag_ = CAutoStart::State();
    root_->setText(QString::fromStdWString(rootText_));
    autostart_->setChecked(autostartFlag_ != 0);
    // The limits and the notification choice come from the application configuration database, the
    // same file that accept gives to CRootPathStore.
    const SpeedLimits limits = CSpeedLimitStore(paths->GetAppCfgDbPath()).Load();
    uploadLimitOn_->setChecked(limits.uploadOn);
    uploadLimit_->setValue(limits.uploadKiB);
    uploadLimit_->setEnabled(limits.uploadOn);
    downloadLimitOn_->setChecked(limits.downloadOn);
    downloadLimit_->setValue(limits.downloadKiB);
    downloadLimit_->setEnabled(limits.downloadOn);
    notify_->setChecked(CTransferNotifyStore(paths->GetAppCfgDbPath()).Load());
    // Layout runs after skinning, so the positions use the skin's client rectangle.
    Layout();
}

// Starting here makes the first show skin and fill the dialog even when the caller never calls
// InitDialog.
void CKivoSettingDlg::showEvent(QShowEvent* event) {
    InitDialog();
    CSkinDialog::showEvent(event);
}

void CKivoSettingDlg::resizeEvent(QResizeEvent* event) {
    // The base handles the resize first; then the children are placed in the new client area.
    CSkinDialog::resizeEvent(event);
    Layout();
}

// Inside the skin's client area with 10-pixel margins: the root title on top, the edit and
// its browse button below it, the start-up group below, then the speed group (a box and its
// value per line), OK at the bottom right.
void CKivoSettingDlg::Layout() {
    QRect area;
    dsGetClientRect(this, &area);
    area.adjust(10, 10, -10, -10);
    const int lineHeight = 30;
    // Traced from area.top() = T: root edit at T+34, autostart box at T+114, upload row at T+188,
    // download row at T+222, notification box at T+300; OK is anchored to the bottom instead.
    int y = area.top() + 4;
    rootTitle_->setGeometry(area.left(), y, area.width(), 24);
    y += 30;
    const int browseWidth = 76;
    root_->setGeometry(area.left(), y, area.width() - browseWidth - 10, lineHeight);
    // area.right() + 1 is the first pixel past the area, so the button's right edge meets the
    // margin; the edit stops 10 pixels before the button.
    browse_->setGeometry(area.right() + 1 - browseWidth, y, browseWidth, lineHeight);
    y += lineHeight + 20;
    startTitle_->setGeometry(area.left(), y, area.width(), 24);
    y += 30;
    autostart_->setGeometry(area.left(), y, area.width(), 24);
    y += 24 + 20;
    speedTitle_->setGeometry(area.left(), y, area.width(), 24);
    y += 30;
    const int boxWidth = 130;
    const int valueWidth = 150;
    for (auto [box, value] :
         {std::pair{uploadLimitOn_, uploadLimit_}, std::pair{downloadLimitOn_, downloadLimit_}}) {
        // Each row is 34 high, and the 24-pixel box is moved 2 down to centre it against the
        // 28-pixel spin box.
        box->setGeometry(area.left(), y + 2, boxWidth, 24);
        value->setGeometry(area.left() + boxWidth + 10, y, valueWidth, 28);
        y += 34;
    }
    y += 14;  // 20 below the last value
    notifyTitle_->setGeometry(area.left(), y, area.width(), 24);
    y += 30;
    notify_->setGeometry(area.left(), y, area.width(), 24);
    const QSize okSize(96, 32);
    ok_->setGeometry(area.right() + 1 - okSize.width(), area.bottom() + 1 - okSize.height(),
                     okSize.width(), okSize.height());
}

void CKivoSettingDlg::OnBrowse() {
    // The picker starts at the folder the edit shows; a cancel leaves the edit unchanged.
    const QString chosen = pickFolder_(this, root_->text());
    if (chosen.isEmpty()) return;
    // canonicalFilePath resolves links and relative parts and is empty for a path that does not
    // exist; the edit then keeps its old text.
    const QString resolved = QFileInfo(chosen).canonicalFilePath();
    if (resolved.isEmpty()) return;
    // On Windows, for example, C:/Data is shown as C:\Data.
    root_->setText(QDir::toNativeSeparators(resolved));
}

// The spin values are read even when their box is unticked, so Save keeps the last KiB value of a
// limit that is off.
SpeedLimits CKivoSettingDlg::ShownSpeedLimits() const {
    SpeedLimits limits;
    limits.uploadOn = uploadLimitOn_->isChecked();
    limits.uploadKiB = uploadLimit_->value();
    limits.downloadOn = downloadLimitOn_->isChecked();
    limits.downloadKiB = downloadLimit_->value();
    return limits;
}

void CKivoSettingDlg::accept() {
    // The root is taken from the edit here, so a folder chosen with Browse takes effect only on
    // OK.
    rootText_ = root_->text().toStdWString();
    autostartFlag_ = autostart_->isChecked() ? 1 : 0;
    auto kernel = IVQKernel::GetInstance();
    auto paths = kernel->GetAppPathPtr();
    // The limits hold for this run even when they cannot be stored.
    const SpeedLimits limits = ShownSpeedLimits();
    if (setSpeedLimits_)
        setSpeedLimits_(limits.UploadBytesPerSecond(), limits.DownloadBytesPerSecond());
    // A failed store is only logged and does not keep the dialog open.
    if (!CSpeedLimitStore(paths->GetAppCfgDbPath()).Save(limits))
        kernel->GetLogPtr()->Info() << L"速度限制未能保存" << std::endl;
    if (!CTransferNotifyStore(paths->GetAppCfgDbPath()).Save(notify_->isChecked()))
        kernel->GetLogPtr()->Info() << L"传输通知设置未能保存" << std::endl;
    // The root stored for the user below is read back through GetDownloadPath after this call, not
    // taken from rootText_.
    paths->SetRootPath(rootText_);
    long long userId = 0;
    {
        // The user object is read under the kernel's model lock, which is held only for this read.
        std::lock_guard guard(kernel->GetModelLock());
        userId = kernel->GetUsrPtr()->GetUsrId();
    }
    CRootPathStore store(paths->GetAppCfgDbPath());
    // Only kNoTable keeps the dialog open. With kNotWritten it closes, with the root set in the
    // kernel but not stored for the user.
    if (store.Save(userId, paths->GetDownloadPath()) == CRootPathStore::SaveResult::kNoTable)
        return;
    CSkinDialog::accept();
}

void CKivoSettingDlg::reject() {
    const std::wstring current = IVQKernel::GetInstance()->GetAppPathPtr()->GetDownloadPath();
    // The kernel's path decides, not the edit's text, so a folder that was picked but not
    // confirmed with OK does not let the dialog close.
    if (current.empty()) return;
    CSkinDialog::reject();
}

}  // namespace kivo::ui
