/*
 * Runs password-vault calls on one background thread, one at a time and in the order they were
 * posted. Post queues a job under `mutex_` and wakes the thread, which `Run` drains. Lookup, Store
 * and Remove each wrap one vault call and its callback in such a job. Every job gets a `cancelled`
 * flag. It is false when the worker thread runs it, and true when shutdown or a late Post runs it
 * instead, so the callback still gets an answer. The destructor needs a set order of steps: stop
 * the queue, wake the thread, cancel the vault, join, then answer what is left.
 */
#include "desktop/keyring_worker.h"

#include <exception>

#include "platform/signal_stack.h"

namespace kivo::desktop {

// `vault_` is a reference, so the vault must outlive the worker and every job still running on its
// thread.
KeyringWorker::KeyringWorker(PasswordVault& vault) : vault_(vault) {
    thread_ = std::thread([this] {
        // The alternate signal stack lets a stack overflow on this thread still reach the crash
        // handler.
        kivo::platform::ThreadSignalStack signalStack;
        Run();
    });
}

// Leftovers are answered only after `join`, so a job that was already inside the vault answers
// first. For example, a waiting Store reports "cancelled" before the queued Lookup behind it does.
KeyringWorker::~KeyringWorker() {
    std::deque<Job> left;
    {
        std::lock_guard<std::mutex> lock(mutex_);
        // Once `quit_` is set under the lock, no Post can queue anything more, so `left` holds
        // every job that never ran.
        quit_ = true;
        left.swap(jobs_);
    }
    cv_.notify_all();
    vault_.Cancel();  // a call waiting for the user (or the bus) ends now
    thread_.join();
    // These callbacks run on the thread that destroys the worker, not on the worker thread.
    for (Job& job : left) job(true);
}

// The job is cleared explicitly after the move because a moved-from `std::function` is not
// guaranteed to be empty. The null check below relies on that.
void KeyringWorker::Post(Job job) {
    {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!quit_) {
            jobs_.push_back(std::move(job));
            job = nullptr;
        }
    }
    if (job) {
        // After shutdown has begun, the job is answered as cancelled, at once and on the caller's
        // thread.
        job(true);
        return;
    }
    cv_.notify_all();
}

bool KeyringWorker::Idle() {
    std::lock_guard<std::mutex> lock(mutex_);
    // An empty queue alone is not enough: `busy_` covers the job that has been popped but is still
    // running.
    return jobs_.empty() && !busy_;
}

void KeyringWorker::Run() {
    for (;;) {
        Job job;
        {
            std::unique_lock<std::mutex> lock(mutex_);
            busy_ = false;
            cv_.wait(lock, [&] { return quit_ || !jobs_.empty(); });
            // `quit_` is checked before the queue, so queued jobs are left for the destructor to
            // cancel rather than run.
            if (quit_) return;
            job = std::move(jobs_.front());
            jobs_.pop_front();
            busy_ = true;
        }
        // The job runs outside the lock, so Post and Idle never wait on a slow vault.
        job(false);
    }
}

namespace {

// What the vault or the caller's function throws stays on the worker's thread.
template <typename Call>
void Guarded(Call&& call, const std::function<void(const std::string&)>& failed) {
    try {
        call();
    } catch (const std::exception& e) {
        // An exception thrown by the failure callback is swallowed too. An exception leaving the
        // thread function would end the program through `std::terminate`.
        try {
            failed(std::string("keyring: ") + e.what());
        } catch (...) {
        }
    } catch (...) {
        try {
            failed("keyring: unknown failure");
        } catch (...) {
        }
    }
}

}  // namespace

void KeyringWorker::Lookup(std::string user, std::string host, LookupDone done) {
    Post([this, user = std::move(user), host = std::move(host),
          done = std::move(done)](bool cancelled) {
        // `answered` is set before `done` is called, so an exception from `done` itself never
        // triggers a second `done` from the failure path. Only vault exceptions do.
        bool answered = false;
        Guarded(
            [&] {
                if (cancelled) {
                    answered = true;
                    done(std::nullopt, kCancelled);
                    return;
                }
                std::string why;
                std::optional<std::string> password = vault_.Lookup(user, host, why);
                answered = true;
                done(std::move(password), std::move(why));
            },
            [&](const std::string& why) {
                if (!answered) done(std::nullopt, why);
            });
    });
}

void KeyringWorker::Store(std::string user, std::string host, std::string password, Done done) {
    Post([this, user = std::move(user), host = std::move(host), password = std::move(password),
          done = std::move(done)](bool cancelled) {
        // Same pattern as Lookup: a vault exception becomes `done(false, "keyring: ...")`.
        bool answered = false;
        Guarded(
            [&] {
                if (cancelled) {
                    answered = true;
                    done(false, kCancelled);
                    return;
                }
                std::string why;
                bool ok = vault_.Store(user, host, password, why);
                answered = true;
                done(ok, std::move(why));
            },
            [&](const std::string& why) {
                if (!answered) done(false, why);
            });
    });
}

void KeyringWorker::Remove(std::string user, std::string host, Done done) {
    Post([this, user = std::move(user), host = std::move(host),
          done = std::move(done)](bool cancelled) {
        // Same pattern again, for removal.
        bool answered = false;
        Guarded(
            [&] {
                if (cancelled) {
                    answered = true;
                    done(false, kCancelled);
                    return;
                }
                std::string why;
                bool ok = vault_.Remove(user, host, why);
                answered = true;
                done(ok, std::move(why));
            },
            [&](const std::string& why) {
                if (!answered) done(false, why);
            });
    });
}

}  // namespace kivo::desktop
