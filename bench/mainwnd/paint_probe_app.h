#pragma once
// The benchmark's application object. Every event passes through notify(); while armed, it
// stamps the handling of the window's WM_REFRESH_LIST message (start and end) and the end of
// the first paint of the list's viewport after it that draws cells, then leaves the waiting
// event loop. Nothing else is changed: events are delivered as QApplication delivers them.

#include <QApplication>
#include <QPointer>
#include <chrono>

class QEventLoop;

namespace kivo::bench {

class CCountingDelegate;

class CPaintProbeApp : public QApplication {
public:
    using Clock = std::chrono::steady_clock;

    CPaintProbeApp(int& argc, char** argv);

    // The window whose messages and the viewport whose paints are watched, and the delegate
    // that counts the painted cells.
    void Watch(QObject* window, QWidget* viewport, const CCountingDelegate* delegate);

    // Starts watching for one refresh; `loop` is left when the list is painted after it.
    void Arm(QEventLoop* loop);
    void Disarm() { armed_ = false; }

    bool Painted() const { return painted_; }
    Clock::time_point HandlerStart() const { return handlerStart_; }
    Clock::time_point HandlerEnd() const { return handlerEnd_; }
    Clock::time_point PaintEnd() const { return paintEnd_; }
    // Viewport paints between the refresh and the first one that drew cells (that one included).
    int PaintsUntilCells() const { return paints_; }

    // The time of the last posted window message delivered to the watched window.
    Clock::time_point LastMessage() const { return lastMessage_; }
    // Refresh messages the watched window has handled so far.
    int Refreshes() const { return refreshes_; }

    bool notify(QObject* receiver, QEvent* event) override;

private:
    QPointer<QObject> window_;
    QPointer<QWidget> viewport_;
    const CCountingDelegate* delegate_ = nullptr;
    QPointer<QEventLoop> loop_;
    bool armed_ = false;
    bool handled_ = false;
    bool painted_ = false;
    int paints_ = 0;
    int refreshes_ = 0;
    Clock::time_point handlerStart_;
    Clock::time_point handlerEnd_;
    Clock::time_point paintEnd_;
    Clock::time_point lastMessage_;
};

}  // namespace kivo::bench
