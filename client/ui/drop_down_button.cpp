/*
 * A tool button whose menu arrow does not open a menu: a left press on the arrow's area posts the
 * skin's drop-down message with the button's control id to the owner window. Every other press
 * goes to QToolButton as usual.
 */
#include "drop_down_button.h"

#include <QMouseEvent>
#include <QStyle>
#include <QStyleOptionToolButton>

#include "skin/skin.h"

namespace kivo::ui {

CDropDownButton::CDropDownButton(int controlId, const QString& text, QWidget* parent)
    : QToolButton(parent), controlId_(controlId) {
    setText(text);
    setAccessibleName(text);
    setToolButtonStyle(Qt::ToolButtonTextBesideIcon);
    // The arrow is drawn for a button that has a menu action; the press on it is ours.
    setPopupMode(QToolButton::MenuButtonPopup);
    // An empty action owned by the button, present only so the button counts as having a menu.
    addAction(new QAction(this));
}

bool CDropDownButton::IsOnArrow(const QPoint& pos) const {
    QStyleOptionToolButton option;
    initStyleOption(&option);
    // The arrow's rectangle comes from the current style, so the hit test follows whatever style
    // draws the button.
    const QRect arrow =
        style()->subControlRect(QStyle::CC_ToolButton, &option, QStyle::SC_ToolButtonMenu, this);
    return arrow.contains(pos);
}

void CDropDownButton::mousePressEvent(QMouseEvent* event) {
    if (event->button() == Qt::LeftButton && IsOnArrow(event->position().toPoint())) {
        // Only a left press on the arrow is posted. The press is accepted and not passed on, so
        // the button does not show as pressed and does not emit clicked.
        CMessageRouter::PostMessage(owner_, kSkinDropDownMessage,
                                    static_cast<uintptr_t>(controlId_), 0);
        event->accept();
        return;
    }
    // Presses elsewhere, or with other buttons, keep the normal button behaviour.
    QToolButton::mousePressEvent(event);
}

}  // namespace kivo::ui
