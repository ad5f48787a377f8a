#pragma once
// A tool button with a drop-down arrow. A press on the arrow does not open a menu by
// itself: it posts the skin's drop-down notification (3006) with the button's control id
// to the owner window, which shows the button's menu below it.

#include <QToolButton>

#include "message_router.h"

namespace kivo::ui {

class CDropDownButton : public QToolButton {
    Q_OBJECT
public:
    CDropDownButton(int controlId, const QString& text, QWidget* parent);

    int ControlId() const { return controlId_; }
    void SetOwnerWindow(WindowHandle owner) { owner_ = owner; }

    // Whether `pos` (button coordinates) lies on the arrow part.
    bool IsOnArrow(const QPoint& pos) const;

protected:
    void mousePressEvent(QMouseEvent* event) override;

private:
    int controlId_;
    WindowHandle owner_ = 0;
};

}  // namespace kivo::ui
