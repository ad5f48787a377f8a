/*
 * Keeps one process-wide registry, guarded by a mutex, that maps window handles to QObjects and
 * message names to numbers. Posting looks up the handle and queues a CMessageEvent while holding
 * the lock, so it cannot race with Unregister.
 */
#include "message_router.h"

#include <QCoreApplication>
#include <QObject>
#include <map>
#include <mutex>

#include "message_event.h"

namespace kivo::ui {
namespace {

struct Registry {
    std::mutex lock;
    std::map<WindowHandle, QObject*> windows;
    // Handles start at 1 and are never reused. A zero handle therefore names no window, and
    // callers can use it as "none".
    WindowHandle next = 1;
    std::map<std::string, unsigned> names;
    // Each new name takes the next number. For example, the first name gets 0xC000, a second name
    // 0xC001, and the first name asked again still gets 0xC000.
    unsigned nextMessage = 0xC000;
};

Registry& Windows() {
    static Registry registry;
    return registry;
}

}  // namespace

WindowHandle CMessageRouter::Register(QObject* window) {
    Registry& r = Windows();
    std::lock_guard guard(r.lock);
    WindowHandle handle = r.next++;
    r.windows.emplace(handle, window);
    return handle;
}

void CMessageRouter::Unregister(WindowHandle handle) {
    // Taking the lock waits for a post in progress; after this no post can reach the
    // window, and QObject's destructor drops the events already queued for it.
    Registry& r = Windows();
    std::lock_guard guard(r.lock);
    r.windows.erase(handle);
}

bool CMessageRouter::PostMessage(WindowHandle window, unsigned message, uintptr_t wParam,
                                 intptr_t lParam) {
    Registry& r = Windows();
    std::lock_guard guard(r.lock);
    auto it = r.windows.find(window);
    if (it == r.windows.end()) return false;
    // postEvent takes ownership of the new event.
    QCoreApplication::postEvent(it->second, new CMessageEvent(message, wParam, lParam));
    return true;
}

void CMessageRouter::BroadcastMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    Registry& r = Windows();
    std::lock_guard guard(r.lock);
    for (auto& [handle, window] : r.windows) {
        QCoreApplication::postEvent(window, new CMessageEvent(message, wParam, lParam));
    }
}

unsigned CMessageRouter::RegisterWindowMessage(const std::string& name) {
    Registry& r = Windows();
    std::lock_guard guard(r.lock);
    auto [it, inserted] = r.names.emplace(name, r.nextMessage);
    // A name that is already registered keeps its number and does not use up a new one.
    if (inserted) ++r.nextMessage;
    return it->second;
}

}  // namespace kivo::ui
