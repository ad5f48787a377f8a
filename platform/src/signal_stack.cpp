#include "platform/signal_stack.h"

#include <signal.h>
#include <sys/mman.h>
#include <unistd.h>

namespace kivo::platform {
namespace {

// Room for the crash handler: it formats numbers and walks the stack, nothing more.
constexpr size_t kStackSize = 64 * 1024;

}  // namespace

ThreadSignalStack::ThreadSignalStack() {
    if (ThreadHasOne()) return;
    const size_t page = static_cast<size_t>(::sysconf(_SC_PAGESIZE));
    const size_t size = kStackSize < static_cast<size_t>(SIGSTKSZ) ? SIGSTKSZ : kStackSize;
    // One guard page below the stack: a handler that overruns it faults instead of writing
    // into whatever lies there.
    void* memory =
        ::mmap(nullptr, size + page, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS, -1, 0);
    if (memory == MAP_FAILED) return;
    if (::mprotect(memory, page, PROT_NONE) != 0) {
        ::munmap(memory, size + page);
        return;
    }
    stack_t stack{};
    stack.ss_sp = static_cast<char*>(memory) + page;
    stack.ss_size = size;
    stack.ss_flags = 0;
    if (::sigaltstack(&stack, nullptr) != 0) {
        ::munmap(memory, size + page);
        return;
    }
    memory_ = memory;
    size_ = size + page;
}

ThreadSignalStack::~ThreadSignalStack() {
    if (!memory_) return;
    stack_t current{};
    if (::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_ONSTACK) &&
        current.ss_sp == static_cast<char*>(memory_) + (size_ - current.ss_size)) {
        stack_t off{};
        off.ss_flags = SS_DISABLE;
        ::sigaltstack(&off, nullptr);
        ::munmap(memory_, size_);
    }
    // Otherwise someone else's stack took its place; ours stays mapped rather than risk
    // pulling memory out from under it.
}

bool ThreadSignalStack::ThreadHasOne() {
    stack_t current{};
    return ::sigaltstack(nullptr, &current) == 0 && !(current.ss_flags & SS_DISABLE);
}

}  // namespace kivo::platform
