#include "input_dir_name_dlg.h"

#include <QFocusEvent>
#include <QLineEdit>
#include <QPushButton>

#include "skin/skin.h"

namespace kivo::ui {
namespace {

// On focus, selects the name up to its last "." (all of it without one), so that typing
// replaces the name and keeps the extension.
class CNameEdit : public QLineEdit {
public:
    using QLineEdit::QLineEdit;

protected:
    void focusInEvent(QFocusEvent* event) override {
        QLineEdit::focusInEvent(event);
        const int dot = text().lastIndexOf(QLatin1Char('.'));
        setSelection(0, dot < 0 ? text().size() : dot);
    }
};

}  // namespace

CInputDirNameDlg::CInputDirNameDlg(QWidget* parent) : QDialog(parent) {
    setWindowTitle(QStringLiteral("输入名称"));
    edit_ = new CNameEdit(this);
    edit_->setAccessibleName(QStringLiteral("名称"));
    ok_ = new QPushButton(QStringLiteral("确定"), this);
    ok_->setDefault(true);
    cancel_ = new QPushButton(QStringLiteral("取消"), this);
    cancel_->setAutoDefault(false);
    ok_->resize(80, 28);
    cancel_->resize(80, 28);
    connect(ok_, &QPushButton::clicked, this, &CInputDirNameDlg::accept);
    connect(cancel_, &QPushButton::clicked, this, &CInputDirNameDlg::reject);
    setTabOrder(edit_, ok_);
    setTabOrder(ok_, cancel_);
    resize(340, 150);
}

void CInputDirNameDlg::InitDialog() {
    if (initialised_) return;
    initialised_ = true;
    dsSkinWindow(this, kSkinDialog, L"inputdirnamedlg", 0);
    dsSkinWindow(ok_, kSkinButton, L"button", 0);
    dsSkinWindow(cancel_, kSkinButton, L"button", 0);
    dsSkinWindow(edit_, kSkinEdit, L"edit", 0);
    Layout();
}

void CInputDirNameDlg::SetName(const std::wstring& name) {
    name_ = name;
    edit_->setText(QString::fromStdWString(name));
}

bool CInputDirNameDlg::IsValidName(const QString& name) {
    static const QString forbidden = QStringLiteral("\\/:*?\"<>|");
    if (name.isEmpty()) return false;
    for (const QChar c : name) {
        if (forbidden.contains(c)) return false;
    }
    return true;
}

void CInputDirNameDlg::accept() {
    const QString text = edit_->text();
    if (!IsValidName(text)) {
        edit_->setFocus(Qt::OtherFocusReason);
        edit_->selectAll();
        return;
    }
    name_ = text.toStdWString();
    QDialog::accept();
}

void CInputDirNameDlg::setVisible(bool visible) {
    if (visible) {
        InitDialog();
        edit_->setFocus(Qt::OtherFocusReason);
    }
    QDialog::setVisible(visible);
}

void CInputDirNameDlg::resizeEvent(QResizeEvent* event) {
    QDialog::resizeEvent(event);
    Layout();
}

// The edit 10 pixels in from the top left, 20 high, 10 short of the right edge; Cancel 10
// from the right and 5 above the bottom, OK 10 to its left, both keeping their sizes.
void CInputDirNameDlg::Layout() {
    QRect area;
    dsGetClientRect(this, &area);
    edit_->setGeometry(area.left() + 10, area.top() + 10, area.width() - 20, 20);
    const QSize cancelSize = cancel_->size();
    const int cancelX = area.right() + 1 - 10 - cancelSize.width();
    const int buttonY = area.bottom() + 1 - 5 - cancelSize.height();
    cancel_->move(cancelX, buttonY);
    ok_->move(cancelX - 10 - ok_->width(), buttonY);
}

}  // namespace kivo::ui
