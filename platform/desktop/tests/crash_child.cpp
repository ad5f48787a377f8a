// Installs the crash handler with the report path of argv[1], then dies as argv[2] says:
// "segv" (write through a null pointer), "abort" (abort()), "ill" (an undefined instruction).

#include <cstdlib>
#include <cstring>
#include <string>

#include "desktop/crash_handler.h"
#include "platform/text.h"

extern "C" {

__attribute__((noinline)) void KivoCrashChildWriteNull(volatile int* target) { *target = 42; }

__attribute__((noinline)) void KivoCrashChildIllegal() { __builtin_trap(); }

__attribute__((noinline)) void KivoCrashChildAbort() { std::abort(); }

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
    KivoCrashChildFault(argv[2]);
    return 0;
}
