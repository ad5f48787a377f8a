/*
 * Shows a fixed-size greeting dialog for the signed-in user, with a settings button and an exit
 * button. The constructor builds and skins the widgets, then lays them out in one column with the
 * two buttons pushed to the bottom right. Exit accepts the dialog, which ends the caller's exec.
 * Settings opens the settings dialog modally over it.
 */
#include "main_placeholder_dialog.h"

#include <QHBoxLayout>
#include <QLabel>
#include <QPushButton>
#include <QVBoxLayout>

#include "settings_dialog.h"
#include "skin/skin.h"
#include "strings/string_table.h"

namespace kivo::ui {

CMainPlaceholderDlg::CMainPlaceholderDlg(const QString& userName, QWidget* parent)
    : CDialogEx2(parent) {
    setWindowTitle(QStringLiteral("Kivo云空间"));
    SetActivationTarget(true);
    dsSkinWindow(this, kSkinDialog, L"mainwnd", 0);

    greeting_ = new QLabel(QString::fromStdWString(kivo::LoadString(104)) + userName, this);
    dsSkinWindow(greeting_, kSkinStatic, L"static.YaHei_bold", 0);
    note_ = new QLabel(QStringLiteral("登录成功。工作空间与文件列表将在这里显示。"), this);
    note_->setWordWrap(true);
    settings_ = new QPushButton(QStringLiteral("设置"), this);
    dsSkinWindow(settings_, kSkinButton, L"button", 0);
    exit_ = new QPushButton(QStringLiteral("退出"), this);
    dsSkinWindow(exit_, kSkinButton, L"button", 0);

    QRect area;
    // The size is set before the client rect is read, so the margins below are measured against
    // 520 by 300.
    resize(520, 300);
    dsGetClientRect(this, &area);
    auto* column = new QVBoxLayout(this);
    // QRect::right() is left plus width minus one. If the client rect is the whole 520 by 300
    // widget, the margins come out as 24, 20, 520 - 519 + 23 = 24 and 300 - 299 + 19 = 20, which
    // is even on both sides.
    column->setContentsMargins(area.left() + 24, area.top() + 20, width() - area.right() + 23,
                               height() - area.bottom() + 19);
    column->addWidget(greeting_);
    column->addWidget(note_);
    column->addStretch(1);
    auto* row = new QHBoxLayout;
    row->addStretch(1);
    row->addWidget(settings_);
    row->addWidget(exit_);
    column->addLayout(row);

    connect(settings_, &QPushButton::clicked, this, &CMainPlaceholderDlg::OpenSettings);
    connect(exit_, &QPushButton::clicked, this, &CMainPlaceholderDlg::accept);
}

void CMainPlaceholderDlg::OpenSettings() {
    // The settings dialog lives on the stack and runs modally, so it is gone when OpenSettings
    // returns.
    CKivoSettingDlg settings(this);
    settings.exec();
}

}  // namespace kivo::ui
