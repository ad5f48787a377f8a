/*
 * Builds the about dialog: the application icon, the product name, the version from
 * ProductVersion, a description and an OK button that accepts the dialog. The dialog and each
 * label and button are skinned, and Layout places the children within the skinned client area each
 * time the dialog is resized.
 */
#include "about_dlg.h"

#include <QApplication>
#include <QLabel>
#include <QPushButton>

#include "app/kivo_app.h"
#include "skin/skin.h"

namespace kivo::ui {

CAboutDlg::CAboutDlg(QWidget* parent) : CSkinDialog(parent) {
    setWindowTitle(QStringLiteral("关于 Kivo云空间"));
    icon_ = new QLabel(this);
    icon_->setAccessibleName(QStringLiteral("图标"));
    // Uses the application's window icon at 64×64.
    icon_->setPixmap(QApplication::windowIcon().pixmap(64, 64));
    name_ = new QLabel(QStringLiteral("Kivo云空间"), this);
    version_ = new QLabel(
        QStringLiteral("版本 %1").arg(QString::fromStdWString(kivo::app::ProductVersion())), this);
    description_ =
        new QLabel(QStringLiteral("Kivo云空间的桌面客户端：浏览工作空间，上传和下载文件与文件夹，"
                                  "在线预览文件，随时查看传输进度。"),
                   this);
    description_->setWordWrap(true);
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setDefault(true);
    // Each label's accessible name is its own text, so screen readers read what is shown.
    for (QLabel* label : {name_, version_, description_}) label->setAccessibleName(label->text());
    ok_->setAccessibleName(ok_->text());
    connect(ok_, &QPushButton::clicked, this, &QDialog::accept);

    dsSkinWindow(this, kSkinDialog, L"aboutdlg", 0);
    dsSkinWindow(name_, kSkinStatic, L"static.YaHei_bold", 0);
    dsSkinWindow(version_, kSkinStatic, L"static.right", 0);
    dsSkinWindow(description_, kSkinStatic, L"static.about", 0);
    dsSkinWindow(ok_, kSkinButton, L"button", 0);
    resize(420, 230);
}

void CAboutDlg::resizeEvent(QResizeEvent* event) {
    CSkinDialog::resizeEvent(event);
    Layout();
}

// Insets the client rectangle by 20 px on each side, 16 px at the top and 14 px at the bottom.
// Text starts 84 px in (the 64 px icon plus a 20 px gap) and runs to the inclusive right edge,
// hence the +1. For example, an area from x 20 to 399 gives textLeft 104 and textWidth 296.
void CAboutDlg::Layout() {
    QRect area;
    dsGetClientRect(this, &area);
    area.adjust(20, 16, -20, -14);
    icon_->setGeometry(area.left(), area.top(), 64, 64);
    const int textLeft = area.left() + 84;
    const int textWidth = area.right() + 1 - textLeft;
    name_->setGeometry(textLeft, area.top() + 4, textWidth, 26);
    version_->setGeometry(textLeft, area.top() + 34, textWidth, 22);
    description_->setGeometry(textLeft, area.top() + 64, textWidth, 60);
    // The 96×32 OK button sits flush with the bottom-right corner of the inset area.
    ok_->setGeometry(area.right() + 1 - 96, area.bottom() + 1 - 32, 96, 32);
}

}  // namespace kivo::ui
