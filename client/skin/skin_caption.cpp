/*
 * Builds the caption strip that the engine puts on a frameless dialog, and the dragger that moves
 * a window by it. The strip is a child of the dialog and keeps itself raised above the dialog's
 * other children. An event filter on the dialog keeps the strip's width, title and menu icon in
 * step with it. A press on the strip goes to CWindowDragger, which asks the window system to move
 * the window and, when that is refused, moves it by hand on each mouse move until release.
 */
#include "skin_caption.h"

#include <QEvent>
#include <QHBoxLayout>
#include <QLabel>
#include <QMenu>
#include <QMouseEvent>
#include <QPushButton>
#include <QToolButton>
#include <QWindow>

#include "skin.h"

namespace kivo::skin {

// startSystemMove hands the whole drag to the window system, and Move then does nothing. Otherwise
// the press point's offset from the frame is kept. Example: frame at (100,50), press at (130,60)
// gives offset (30,10); the mouse at (200,90) moves the frame to (170,80).
void CWindowDragger::Press(QWidget* window, const QPoint& globalPos) {
    QWindow* handle = window->windowHandle();
    if (handle && handle->startSystemMove()) {
        manual_ = false;
        return;
    }
    manual_ = true;
    offset_ = globalPos - window->frameGeometry().topLeft();
}

void CWindowDragger::Move(QWidget* window, const QPoint& globalPos) {
    if (manual_) window->move(globalPos - offset_);
}

CSkinCaption::CSkinCaption(QWidget* window, int height, const QStringList& buttons, bool showTitle)
    : QWidget(window), height_(height) {
    setObjectName(QStringLiteral("kivoCaption"));
    auto* row = new QHBoxLayout(this);
    row->setContentsMargins(14, 0, 6, 0);
    row->setSpacing(2);
    systemMenu_ = new QToolButton(this);
    systemMenu_->setAccessibleName(QStringLiteral("窗口菜单"));
    systemMenu_->setToolTip(QStringLiteral("窗口菜单"));
    systemMenu_->setFocusPolicy(Qt::NoFocus);
    systemMenu_->setAutoRaise(true);
    systemMenu_->setIconSize(QSize(18, 18));
    systemMenu_->setPopupMode(QToolButton::InstantPopup);
    systemMenu_->setStyleSheet(
        QStringLiteral("QToolButton { border: none; padding: 2px; background: transparent; }"
                       "QToolButton::menu-indicator { image: none; width: 0; }"));
    // Hidden until SetSystemMenu gives it a menu.
    systemMenu_->hide();
    row->addWidget(systemMenu_);
    title_ = new QLabel(window->windowTitle(), this);
    // Flag 0 always applies the item, so the title and buttons get their caption rules from the
    // style sheet.
    dsSkinWindow(title_, kSkinStatic, L"caption.title", 0);
    title_->setVisible(showTitle);
    row->addWidget(title_);
    row->addStretch(1);
    // Only the names "min" and "close" are looked at; any other name in the list makes no button.
    if (buttons.contains(QStringLiteral("min"))) {
        minimize_ = new QPushButton(QStringLiteral("\u2013"), this);
        minimize_->setToolTip(QStringLiteral("最小化"));
        minimize_->setFocusPolicy(Qt::NoFocus);
        dsSkinWindow(minimize_, kSkinButton, L"caption.min", 0);
        connect(minimize_, &QPushButton::clicked, window, &QWidget::showMinimized);
        row->addWidget(minimize_);
    }
    if (buttons.contains(QStringLiteral("close"))) {
        close_ = new QPushButton(QStringLiteral("\u2715"), this);
        close_->setToolTip(QStringLiteral("关闭"));
        close_->setFocusPolicy(Qt::NoFocus);
        dsSkinWindow(close_, kSkinButton, L"caption.close", 0);
        connect(close_, &QPushButton::clicked, window, &QWidget::close);
        row->addWidget(close_);
    }
    // Watching the parent lets Relayout follow each resize and show of the dialog.
    window->installEventFilter(this);
    Relayout();
    raise();
    // Made while its window is being shown (a dialog skinned from its show event): a child
    // made after its parent was shown stays hidden unless shown itself.
    if (window->isVisible()) show();
}

void CSkinCaption::SetSystemMenu(QMenu* menu) {
    systemMenu_->setMenu(menu);
    // The icon is taken now; later icon changes reach it through eventFilter.
    systemMenu_->setIcon(parentWidget()->windowIcon());
    systemMenu_->setVisible(menu != nullptr);
}

void CSkinCaption::Relayout() {
    QWidget* window = parentWidget();
    setGeometry(0, 0, window->width(), height_);
    raise();
}

// Hands every event on to the base filter, so the dialog still gets all of its events.
bool CSkinCaption::eventFilter(QObject* watched, QEvent* event) {
    if (watched == parentWidget()) {
        if (event->type() == QEvent::Resize || event->type() == QEvent::Show) Relayout();
        if (event->type() == QEvent::WindowTitleChange)
            title_->setText(parentWidget()->windowTitle());
        if (event->type() == QEvent::WindowIconChange)
            systemMenu_->setIcon(parentWidget()->windowIcon());
    }
    return QWidget::eventFilter(watched, event);
}

void CSkinCaption::mousePressEvent(QMouseEvent* event) {
    // Only the left button starts a drag; other buttons get the default handling.
    if (event->button() != Qt::LeftButton) return QWidget::mousePressEvent(event);
    dragger_.Press(window(), event->globalPosition().toPoint());
}

void CSkinCaption::mouseMoveEvent(QMouseEvent* event) {
    dragger_.Move(window(), event->globalPosition().toPoint());
}

// Release ends hand-moving, so later moves without a press do nothing.
void CSkinCaption::mouseReleaseEvent(QMouseEvent*) { dragger_.Release(); }

}  // namespace kivo::skin
