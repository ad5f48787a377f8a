#pragma once
// Window handles and posted messages. A window registers itself and gets a handle; any
// thread may post a message to a handle without waiting. Messages to one window arrive on
// the UI thread in the order they were posted. A handle whose window is gone is refused,
// never dereferenced.

#include <cstdint>
#include <string>

class QObject;

namespace kivo::ui {

using WindowHandle = uint64_t;

class CMessageRouter {
public:
    // Called by a window on construction and destruction (UI thread).
    static WindowHandle Register(QObject* window);
    static void Unregister(WindowHandle handle);

    // Queues the message for the window; false when the handle names no window.
    static bool PostMessage(WindowHandle window, unsigned message, uintptr_t wParam,
                            intptr_t lParam);

    // Queues the message for every registered window.
    static void BroadcastMessage(unsigned message, uintptr_t wParam, intptr_t lParam);

    // The number of a named message: the same name gives the same number in this process,
    // starting at 0xC000 above the private range.
    static unsigned RegisterWindowMessage(const std::string& name);
};

}  // namespace kivo::ui
