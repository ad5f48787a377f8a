#include "settings_dialog.h"

#include <VQKernel/VQKernel.h>

#include <QCheckBox>
#include <QDir>
#include <QFileDialog>
#include <QFileInfo>
#include <QLabel>
#include <QLineEdit>
#include <QPushButton>

#include "autostart_switch.h"
#include "root_path_store.h"
#include "skin/skin.h"

namespace kivo::ui {
namespace {

QString PickFolder(QWidget* parent, const QString& start) {
    return QFileDialog::getExistingDirectory(parent, QStringLiteral("请选择目录"), start,
                                             QFileDialog::ShowDirsOnly);
}

}  // namespace

CKivoSettingDlg::CKivoSettingDlg(QWidget* parent) : CSkinDialog(parent), pickFolder_(&PickFolder) {
    setWindowTitle(QStringLiteral("设置"));
    rootTitle_ = new QLabel(QStringLiteral("工作空间默认路径设置"), this);
    root_ = new QLineEdit(this);
    root_->setReadOnly(true);
    browse_ = new QPushButton(QStringLiteral("浏览"), this);
    browse_->setAutoDefault(false);
    startTitle_ = new QLabel(QStringLiteral("启动设置"), this);
    autostart_ = new QCheckBox(QStringLiteral("开机自动运行"), this);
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
    connect(autostart_, &QCheckBox::clicked, this, [this](bool on) {
        autostartFlag_ = on ? 1 : 0;
        CAutoStart::Set(autostartFlag_, this);
    });
    resize(460, 250);
}

void CKivoSettingDlg::InitDialog() {
    if (initialised_) return;
    initialised_ = true;
    dsSkinWindow(this, kSkinDialog, L"settingdlg", 0);
    dsSkinWindow(root_, kSkinEdit, L"edit", 0);
    dsSkinWindow(rootTitle_, kSkinStatic, L"static.YaHei_bold", 0);
    dsSkinWindow(startTitle_, kSkinStatic, L"static.YaHei_bold", 0);
    dsSkinWindow(browse_, kSkinButton, L"button", 0);
    dsSkinWindow(ok_, kSkinButton, L"button", 0);
    dsSkinWindow(autostart_, kSkinCheckBox, L"checkbutton", 0);

    rootText_ = IVQKernel::GetInstance()->GetAppPathPtr()->GetDownloadPath();
    autostartFlag_ = CAutoStart::State();
    root_->setText(QString::fromStdWString(rootText_));
    autostart_->setChecked(autostartFlag_ != 0);
    Layout();
}

void CKivoSettingDlg::showEvent(QShowEvent* event) {
    InitDialog();
    CSkinDialog::showEvent(event);
}

void CKivoSettingDlg::resizeEvent(QResizeEvent* event) {
    CSkinDialog::resizeEvent(event);
    Layout();
}

// Inside the skin's client area with 10-pixel margins: the root title on top, the edit and
// its browse button below it, the start-up group below, OK at the bottom right.
void CKivoSettingDlg::Layout() {
    QRect area;
    dsGetClientRect(this, &area);
    area.adjust(10, 10, -10, -10);
    const int lineHeight = 30;
    int y = area.top() + 4;
    rootTitle_->setGeometry(area.left(), y, area.width(), 24);
    y += 30;
    const int browseWidth = 76;
    root_->setGeometry(area.left(), y, area.width() - browseWidth - 10, lineHeight);
    browse_->setGeometry(area.right() + 1 - browseWidth, y, browseWidth, lineHeight);
    y += lineHeight + 20;
    startTitle_->setGeometry(area.left(), y, area.width(), 24);
    y += 30;
    autostart_->setGeometry(area.left(), y, area.width(), 24);
    const QSize okSize(96, 32);
    ok_->setGeometry(area.right() + 1 - okSize.width(), area.bottom() + 1 - okSize.height(),
                     okSize.width(), okSize.height());
}

void CKivoSettingDlg::OnBrowse() {
    const QString chosen = pickFolder_(this, root_->text());
    if (chosen.isEmpty()) return;
    const QString resolved = QFileInfo(chosen).canonicalFilePath();
    if (resolved.isEmpty()) return;
    root_->setText(QDir::toNativeSeparators(resolved));
}

void CKivoSettingDlg::accept() {
    rootText_ = root_->text().toStdWString();
    autostartFlag_ = autostart_->isChecked() ? 1 : 0;
    auto kernel = IVQKernel::GetInstance();
    auto paths = kernel->GetAppPathPtr();
    paths->SetRootPath(rootText_);
    long long userId = 0;
    {
        std::lock_guard guard(kernel->GetModelLock());
        userId = kernel->GetUsrPtr()->GetUsrId();
    }
    CRootPathStore store(paths->GetAppCfgDbPath());
    if (store.Save(userId, paths->GetDownloadPath()) == CRootPathStore::SaveResult::kNoTable)
        return;
    CSkinDialog::accept();
}

void CKivoSettingDlg::reject() {
    const std::wstring current = IVQKernel::GetInstance()->GetAppPathPtr()->GetDownloadPath();
    if (current.empty()) return;
    CSkinDialog::reject();
}

}  // namespace kivo::ui
