/*
 * Implements the dialog base. The constructor registers the widget with CMessageRouter for a
 * handle, and the destructor unregisters it. Posted messages arrive as CMessageEvent and go to the
 * virtual OnMessage. Painting draws the style's background, then the skin's bkimg image scaled to
 * the whole window.
 */
#include "skin_dialog.h"

#include <QPainter>
#include <QStyleOption>

#include "message_event.h"
#include "messages.h"
#include "skin/skin.h"

namespace kivo::ui {

CSkinDialog::CSkinDialog(QWidget* parent)
    : QDialog(parent), handle_(CMessageRouter::Register(this)) {}

CSkinDialog::~CSkinDialog() { CMessageRouter::Unregister(handle_); }

unsigned CSkinDialog::ActivationMessage() {
    // The message is registered by name once per process and cached in a function-local static, so
    // every dialog compares against the same number.
    static const unsigned number = CMessageRouter::RegisterWindowMessage(kActivationMessageName);
    return number;
}

void CSkinDialog::OnActivateInstance() {
    if (!isVisible()) show();
    if (isMinimized()) showNormal();
    raise();
    activateWindow();
}

bool CSkinDialog::OnMessage(unsigned message, uintptr_t, intptr_t) {
    if (message == ActivationMessage()) {
        // The message counts as handled even when this window is not a target.
        if (activationTarget_) OnActivateInstance();
        return true;
    }
    return false;
}

bool CSkinDialog::event(QEvent* event) {
    if (event->type() == CMessageEvent::EventType()) {
        auto* message = static_cast<CMessageEvent*>(event);
        // event accepts every CMessageEvent, whatever OnMessage answers, so such events never
        // reach QDialog::event.
        OnMessage(message->Message(), message->WParam(), message->LParam());
        return true;
    }
    return QDialog::event(event);
}

void CSkinDialog::paintEvent(QPaintEvent* event) {
    QPainter painter(this);
    QStyleOption option;
    option.initFrom(this);
    style()->drawPrimitive(QStyle::PE_Widget, &option, &painter, this);
    const QString background = dsGetDrawItemValue(this, QStringLiteral("bkimg"));
    if (!background.isEmpty()) {
        const QPixmap image = dsGetSkinImage(background, size());
        if (!image.isNull()) {
            painter.setRenderHint(QPainter::SmoothPixmapTransform);
            painter.drawPixmap(rect(), image);
        }
    }
    QDialog::paintEvent(event);
}

}  // namespace kivo::ui
