/*
 * Registers the custom event type once, on first use.
 */
#include "message_event.h"

namespace kivo::ui {

QEvent::Type CMessageEvent::EventType() {
    static const QEvent::Type type = static_cast<QEvent::Type>(QEvent::registerEventType());
    return type;
}

}  // namespace kivo::ui
