#include "ZULCore/work_thread.h"

#include <exception>
#include <system_error>

#include "kernel_log.h"
#include "platform/signal_stack.h"
#include "platform/text.h"

CWorkThread::CWorkThread() = default;

CWorkThread::~CWorkThread() {
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (!thread_.joinable()) return;
    if (thread_.get_id() == std::this_thread::get_id()) {
        // The thread let go of the last reference after its job: nothing of the object is
        // used any more, the thread only returns.
        thread_.detach();
    } else {
        thread_.join();
    }
}

bool CWorkThread::InitInstance() {
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        eventSet_ = false;
    }
    DoJob();
    return false;  // no message loop: the thread ends here
}

int CWorkThread::DoJob() { return 1; }

void CWorkThread::Signal() {
    {
        std::lock_guard<std::mutex> lock(eventMutex_);
        eventSet_ = true;
    }
    eventCv_.notify_one();
}

void CWorkThread::WaitSignal() {
    std::unique_lock<std::mutex> lock(eventMutex_);
    eventCv_.wait(lock, [this] { return eventSet_; });
    eventSet_ = false;
}

bool CWorkThread::CreateThread() {
    std::shared_ptr<CWorkThread> self = weak_from_this().lock();
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_.joinable() || finished_.load()) return false;  // one job per object
    try {
        thread_ = std::thread([this, self = std::move(self)]() mutable {
            // A stack overflow on this thread still reaches the crash report.
            kivo::platform::ThreadSignalStack signalStack;
            Run();
            self.reset();  // may release the object on this thread
        });
    } catch (const std::system_error&) {
        return false;
    }
    return true;
}

void CWorkThread::Run() {
    // Nothing the job throws leaves the thread (it would end the process).
    try {
        InitInstance();
    } catch (const std::exception& e) {
        kivo::restclient::LogError(L"a request thread failed: " +
                                   kivo::platform::Utf8ToWide(e.what()));
    } catch (...) {
        kivo::restclient::LogError(L"a request thread failed");
    }
    finished_.store(true, std::memory_order_release);
}

void CWorkThread::Join() {
    std::thread::id self = std::this_thread::get_id();
    std::lock_guard<std::mutex> lock(threadMutex_);
    if (thread_.joinable() && thread_.get_id() != self) thread_.join();
}
