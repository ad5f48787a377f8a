/*
 * Wraps QApplication::notify to time one refresh. Watch names the window, the viewport and the
 * counting delegate, and Arm clears the per-round flags. notify then stamps the first
 * WM_REFRESH_LIST handled while armed, and the first later viewport paint in which the delegate
 * drew a cell. That paint exits the armed loop.
 */
#include "paint_probe_app.h"

#include <caller/window_messages.h>

#include <QEventLoop>

#include "counting_delegate.h"
#include "ui/message_event.h"

namespace kivo::bench {

CPaintProbeApp::CPaintProbeApp(int& argc, char** argv) : QApplication(argc, argv) {}

void CPaintProbeApp::Watch(QObject* window, QWidget* viewport, const CCountingDelegate* delegate) {
    window_ = window;
    viewport_ = viewport;
    delegate_ = delegate;
}

void CPaintProbeApp::Arm(QEventLoop* loop) {
    loop_ = loop;
    handled_ = false;
    painted_ = false;
    paints_ = 0;
    armed_ = true;
}

bool CPaintProbeApp::notify(QObject* receiver, QEvent* event) {
    if (receiver && receiver == window_ && event->type() == kivo::ui::CMessageEvent::EventType()) {
        lastMessage_ = Clock::now();
        const bool refresh = static_cast<kivo::ui::CMessageEvent*>(event)->Message() ==
                             kivo::messages::WM_REFRESH_LIST;
        if (!refresh) return QApplication::notify(receiver, event);
        ++refreshes_;
        const Clock::time_point start = Clock::now();
        const bool result = QApplication::notify(receiver, event);
        // Only the first refresh after Arm is stamped. refreshes_ and lastMessage_ are updated
        // even when not armed, and the settle wait before the rounds relies on them.
        if (armed_ && !handled_) {
            handlerStart_ = start;
            handlerEnd_ = Clock::now();
            handled_ = true;
        }
        lastMessage_ = Clock::now();
        return result;
    }
    // Viewport paints are inspected only after the armed refresh was handled. A paint that draws
    // no cell still counts in paints_ but does not end the wait.
    if (armed_ && handled_ && !painted_ && receiver && receiver == viewport_ &&
        event->type() == QEvent::Paint && delegate_) {
        const long long before = delegate_->Painted();
        const bool result = QApplication::notify(receiver, event);
        ++paints_;
        if (delegate_->Painted() > before) {
            paintEnd_ = Clock::now();
            painted_ = true;
            // loop_ is a QPointer, so a destroyed loop reads as null here and is not exited.
            if (loop_) loop_->exit(0);
        }
        return result;
    }
    return QApplication::notify(receiver, event);
}

}  // namespace kivo::bench
