#pragma once
// An alternate signal stack for the calling thread. The crash handler runs its fatal-signal
// handler on the alternate stack, so a thread that overflows its own stack still gets its
// crash report written. Every thread the program starts holds one of these for its whole
// life (the first line of its entry function).

#include <cstddef>

namespace kivo::platform {

class ThreadSignalStack {
public:
    // Installs a stack of its own unless the thread already has one (a sanitizer runtime may
    // give each thread one); failures leave the thread as it was.
    ThreadSignalStack();
    // Takes the stack down again if it is still the thread's.
    ~ThreadSignalStack();
    ThreadSignalStack(const ThreadSignalStack&) = delete;
    ThreadSignalStack& operator=(const ThreadSignalStack&) = delete;

    // True when the calling thread has an alternate signal stack in place.
    static bool ThreadHasOne();

private:
    void* memory_ = nullptr;
    size_t size_ = 0;
};

}  // namespace kivo::platform
