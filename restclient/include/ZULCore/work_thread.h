#pragma once
// A worker object that runs one job on a thread of its own.

#include <atomic>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <thread>

#include "ZULCore/zulcore_export.h"

class ZULCORE_API CWorkThread : public std::enable_shared_from_this<CWorkThread> {
public:
    CWorkThread();
    CWorkThread(const CWorkThread&) = delete;
    CWorkThread& operator=(const CWorkThread&) = delete;
    // Waits for the thread (unless the object is released on its own thread).
    virtual ~CWorkThread();

    // Thread start-up: prepares the wake-up event, runs DoJob() once and reports false, so
    // the thread ends without a message loop.
    virtual bool InitInstance();
    // The job; the base does nothing and returns 1.
    virtual int DoJob();
    // Sets the wake-up event.
    virtual void Signal();

    // Starts the thread. When the object is owned by a std::shared_ptr, the thread keeps it
    // alive until the job has returned. Returns false when no thread could be started (the
    // job then never runs).
    bool CreateThread();
    // True once the job has returned.
    bool IsFinished() const { return finished_.load(std::memory_order_acquire); }
    // Waits for the thread to end; does nothing on the thread itself or when none runs.
    void Join();

protected:
    // Waits until Signal() has been called (auto-reset: one wait consumes one signal).
    void WaitSignal();

private:
    void Run();

    std::thread thread_;
    std::mutex threadMutex_;
    std::atomic<bool> finished_{false};
    std::mutex eventMutex_;
    std::condition_variable eventCv_;
    bool eventSet_ = false;
};
