// Installs the crash handler with the report path of argv[1], then dies as argv[2] says:
// "segv" (write through a null pointer), "abort" (abort()), "ill" (an undefined instruction),
// "thread-overflow" (a thread started the way the program starts its threads runs out of
// stack).

#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>

#include "desktop/crash_handler.h"
#include "platform/signal_stack.h"
#include "platform/text.h"

extern "C" {

__attribute__((noinline)) void KivoCrashChildWriteNull(volatile int* target) { *target = 42; }

__attribute__((noinline)) void KivoCrashChildIllegal() { __builtin_trap(); }

__attribute__((noinline)) void KivoCrashChildAbort() { std::abort(); }

volatile bool kivoCrashChildStop = false;

// Never returns (nothing sets the flag): each call keeps a kilobyte on the stack.
__attribute__((noinline)) int KivoCrashChildRecurse(int depth) {
    if (kivoCrashChildStop) return depth;
    volatile char pad[1024];
    pad[depth % sizeof(pad)] = static_cast<char>(depth);
    return KivoCrashChildRecurse(depth + 1) + pad[0];
}

__attribute__((noinline)) void KivoCrashChildFault(const char* how) {
    if (std::strcmp(how, "abort") == 0) KivoCrashChildAbort();
    if (std::strcmp(how, "ill") == 0) KivoCrashChildIllegal();
    volatile int* nowhere = nullptr;
    KivoCrashChildWriteNull(nowhere);
}
}

int main(int argc, char** argv) {
    if (argc < 3) return 2;
    kivo::desktop::InstallCrashHandler(kivo::platform::Utf8ToWide(argv[1]));
    if (std::strcmp(argv[2], "thread-overflow") == 0) {
        std::thread([] {
            kivo::platform::ThreadSignalStack signalStack;
            KivoCrashChildRecurse(0);
        }).join();
        return 0;
    }
    KivoCrashChildFault(argv[2]);
    return 0;
}
