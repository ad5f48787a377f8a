#pragma once
// A posted window message: its number and two parameters, delivered on the UI thread.

#include <QEvent>
#include <cstdint>

namespace kivo::ui {

class CMessageEvent : public QEvent {
public:
    static QEvent::Type EventType();

    CMessageEvent(unsigned message, uintptr_t wParam, intptr_t lParam)
        : QEvent(EventType()), message_(message), wParam_(wParam), lParam_(lParam) {}

    unsigned Message() const { return message_; }
    uintptr_t WParam() const { return wParam_; }
    intptr_t LParam() const { return lParam_; }

private:
    unsigned message_;
    uintptr_t wParam_;
    intptr_t lParam_;
};

}  // namespace kivo::ui
