#include "desktop/crash_handler.h"

#include <dlfcn.h>
#include <execinfo.h>
#include <fcntl.h>
#include <signal.h>
#include <sys/stat.h>
#include <ucontext.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cstdint>
#include <cstring>

#include "platform/text.h"

namespace kivo::desktop {
namespace {

// Everything the handler touches is prepared beforehand: it only reads these buffers and
// calls open/write/close, backtrace (loaded in advance) and dladdr.
constexpr size_t kMaxPathChars = 260;
char g_reportPath[kMaxPathChars * 4 + 1] = {};

constexpr int kMaxFrames = 128;
void* g_frames[kMaxFrames];

alignas(16) char g_altStack[64 * 1024];

constexpr int kSignals[] = {SIGSEGV, SIGBUS, SIGFPE, SIGILL, SIGABRT, SIGTRAP, SIGSYS};

const char* SignalName(int sig) {
    switch (sig) {
        case SIGSEGV:
            return "SIGSEGV";
        case SIGBUS:
            return "SIGBUS";
        case SIGFPE:
            return "SIGFPE";
        case SIGILL:
            return "SIGILL";
        case SIGABRT:
            return "SIGABRT";
        case SIGTRAP:
            return "SIGTRAP";
        case SIGSYS:
            return "SIGSYS";
        default:
            return "?";
    }
}

void Put(int fd, const char* text) {
    size_t left = std::strlen(text);
    while (left > 0) {
        ssize_t n = ::write(fd, text, left);
        if (n <= 0) return;
        text += n;
        left -= static_cast<size_t>(n);
    }
}

void PutHex(int fd, uintptr_t value) {
    char digits[2 * sizeof(uintptr_t) + 1];
    char* p = digits + sizeof(digits) - 1;
    *p = '\0';
    do {
        *--p = "0123456789abcdef"[value & 0xf];
        value >>= 4;
    } while (value != 0);
    Put(fd, p);
}

void PutDec(int fd, int value) {
    char digits[16];
    char* p = digits + sizeof(digits) - 1;
    *p = '\0';
    unsigned v = value < 0 ? 0u - static_cast<unsigned>(value) : static_cast<unsigned>(value);
    do {
        *--p = static_cast<char>('0' + v % 10);
        v /= 10;
    } while (v != 0);
    if (value < 0) *--p = '-';
    Put(fd, p);
}

const char* BaseName(const char* path) {
    const char* slash = std::strrchr(path, '/');
    return slash ? slash + 1 : path;
}

// The program counter of the interrupted code, when the platform tells it.
uintptr_t FaultingPc(void* context) {
    if (!context) return 0;
    auto* uc = static_cast<ucontext_t*>(context);
#if defined(__x86_64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_RIP]);
#elif defined(__i386__)
    return static_cast<uintptr_t>(uc->uc_mcontext.gregs[REG_EIP]);
#elif defined(__aarch64__)
    return static_cast<uintptr_t>(uc->uc_mcontext.pc);
#else
    (void)uc;
    return 0;
#endif
}

void PutFrame(int fd, uintptr_t pc) {
    Put(fd, "0x");
    PutHex(fd, pc);
    Put(fd, " ");
    Dl_info info{};
    bool haveModule = ::dladdr(reinterpret_cast<void*>(pc), &info) != 0 && info.dli_fname;
    if (haveModule) {
        Put(fd, BaseName(info.dli_fname));
        Put(fd, "!");
    } else {
        Put(fd, "Unknown!");
    }
    if (haveModule && info.dli_sname && info.dli_saddr) {
        Put(fd, info.dli_sname);
        Put(fd, "()+0x");
        PutHex(fd, pc - reinterpret_cast<uintptr_t>(info.dli_saddr));
    } else {
        uintptr_t base = haveModule ? reinterpret_cast<uintptr_t>(info.dli_fbase) : 0;
        Put(fd, "+0x");
        PutHex(fd, pc - base);
    }
    Put(fd, "\n\n");
}

void WriteReport(int sig, siginfo_t* si, void* context) {
    // Private to the user, and never through a link planted at the report's path.
    int fd = ::open(g_reportPath, O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0600);
    if (fd < 0) return;
    ::fchmod(fd, 0600);  // a report left by an older version may be readable by others
    Put(fd, "=========call stack=========\n");
    Put(fd, "signal ");
    PutDec(fd, sig);
    Put(fd, " (");
    Put(fd, SignalName(sig));
    Put(fd, ") at 0x");
    PutHex(fd, si ? reinterpret_cast<uintptr_t>(si->si_addr) : 0);
    Put(fd, "\n\n");

    int count = ::backtrace(g_frames, kMaxFrames);
    // Start at the interrupted code: drop the frames of this handler and of the kernel's
    // signal trampoline. Without the faulting address, start after our own two frames.
    int first = count > 2 ? 2 : 0;
    uintptr_t pc = FaultingPc(context);
    for (int i = 0; i < count && pc != 0; ++i) {
        if (reinterpret_cast<uintptr_t>(g_frames[i]) == pc) {
            first = i;
            break;
        }
    }
    for (int i = first; i < count; ++i) PutFrame(fd, reinterpret_cast<uintptr_t>(g_frames[i]));
    Put(fd, "end of stack\n");
    ::close(fd);
}

void OnFatalSignal(int sig, siginfo_t* si, void* context) {
    int savedErrno = errno;
    WriteReport(sig, si, context);
    errno = savedErrno;
    // Die as the process would have without us: default action, signal raised again. A fault
    // raised by an instruction repeats when the handler returns, which also ends the process.
    struct sigaction dfl {};
    dfl.sa_handler = SIG_DFL;
    sigemptyset(&dfl.sa_mask);
    ::sigaction(sig, &dfl, nullptr);
    ::raise(sig);
}

}  // namespace

bool InstallCrashHandler(const std::wstring& reportPath) {
    std::wstring path = reportPath.substr(0, kMaxPathChars);
    std::string utf8 = platform::WideToUtf8(path);
    std::memset(g_reportPath, 0, sizeof(g_reportPath));
    std::memcpy(g_reportPath, utf8.data(), std::min(utf8.size(), sizeof(g_reportPath) - 1));

    // backtrace() loads the unwinder on its first call; do that now, not inside the handler.
    void* warm[2];
    ::backtrace(warm, 2);

    // A stack overflow leaves no room on the thread's own stack: run on a spare one.
    stack_t ss{};
    ss.ss_sp = g_altStack;
    ss.ss_size = sizeof(g_altStack);
    ss.ss_flags = 0;
    ::sigaltstack(&ss, nullptr);

    bool ok = true;
    for (int sig : kSignals) {
        struct sigaction sa {};
        sa.sa_sigaction = &OnFatalSignal;
        sigemptyset(&sa.sa_mask);
        sa.sa_flags = SA_SIGINFO | SA_ONSTACK;
        if (::sigaction(sig, &sa, nullptr) != 0) ok = false;
    }
    return ok;
}

}  // namespace kivo::desktop
