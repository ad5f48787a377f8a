/*
 * Builds the quota strip's label and close button. They are skinned once on first show and placed
 * again on every resize. Escape, Return, Enter and Space are swallowed both on the strip and on
 * the close button, so they never press the button or pass on to the parent. A click on the button
 * only posts a message to the main window, which decides whether the strip stays visible.
 */
#include "gtip_wnd.h"

#include <QKeyEvent>
#include <QLabel>
#include <QPainter>
#include <QPushButton>
#include <QStyleOption>

#include "messages.h"
#include "skin/skin.h"

namespace kivo::ui {
namespace {

bool IsSwallowedKey(const QEvent* event) {
    if (event->type() != QEvent::KeyPress && event->type() != QEvent::ShortcutOverride)
        return false;
    const int key = static_cast<const QKeyEvent*>(event)->key();
    return key == Qt::Key_Escape || key == Qt::Key_Return || key == Qt::Key_Enter ||
           key == Qt::Key_Space;
}

}  // namespace

CGTipWnd::CGTipWnd(QWidget* parent) : QWidget(parent) {
    setAccessibleName(QStringLiteral("空间容量"));
    tip_ = new QLabel(this);
    tip_->setObjectName(QStringLiteral("1036"));
    tip_->setAlignment(Qt::AlignCenter);
    tip_->setTextFormat(Qt::PlainText);
    close_ = new QPushButton(QStringLiteral("\u2715"), this);
    close_->setObjectName(QStringLiteral("1004"));
    close_->setAccessibleName(QStringLiteral("关闭"));
    close_->setToolTip(QStringLiteral("关闭"));
    close_->setFocusPolicy(Qt::NoFocus);
    close_->installEventFilter(this);
    connect(close_, &QPushButton::clicked, this, &CGTipWnd::OnClose);
    resize(600, 42);
}

void CGTipWnd::InitDialog() {
    if (initialised_) return;
    initialised_ = true;
    dsSkinWindow(this, kSkinTipWindow, L"TipsDlg", 0);
    dsSkinWindow(tip_, kSkinStatic, L"static.tip", 0);
    dsSkinWindow(close_, kSkinButton, L"btnTabClose", 0);
    Layout();
}

void CGTipWnd::SetText(const QString& text) {
    tip_->setText(text);
    tip_->setAccessibleName(text);
}

QString CGTipWnd::Text() const { return tip_->text(); }

void CGTipWnd::OnClose() {
    // With no main window set, a click does nothing.
    if (mainWindow_) CMessageRouter::PostMessage(mainWindow_, WM_SHOW_TIP, 0, 0);
}

// The text spans the strip but the last 40 pixels; the close button is 20 x 20, 30 pixels
// from the right edge and 10 from the top.
void CGTipWnd::Layout() {
    QRect area;
    dsGetClientRect(this, &area);
    // The width is clamped at 0 on a strip narrower than 40 pixels. For a 600-wide area at x 0 the
    // text gets 560 pixels and the button sits at x 570, 10 pixels past the text.
    tip_->setGeometry(area.left(), area.top(), std::max(0, area.width() - 40), area.height());
    close_->setGeometry(area.right() + 1 - 30, area.top() + 10, 20, 20);
}

void CGTipWnd::showEvent(QShowEvent* event) {
    InitDialog();
    QWidget::showEvent(event);
}

void CGTipWnd::resizeEvent(QResizeEvent* event) {
    QWidget::resizeEvent(event);
    Layout();
}

void CGTipWnd::paintEvent(QPaintEvent*) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    // A plain QWidget subclass does not draw its style background by itself. Drawing PE_Widget
    // makes a style sheet's background and border apply to the strip.
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
}

void CGTipWnd::keyPressEvent(QKeyEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        return;
    }
    QWidget::keyPressEvent(event);
}

bool CGTipWnd::eventFilter(QObject* watched, QEvent* event) {
    if (IsSwallowedKey(event)) {
        event->accept();
        // A ShortcutOverride is only accepted, which keeps the key from firing a shortcut, and
        // then passes on. The KeyPress itself is stopped here before the button sees it.
        return event->type() == QEvent::KeyPress;
    }
    return QWidget::eventFilter(watched, event);
}

}  // namespace kivo::ui
