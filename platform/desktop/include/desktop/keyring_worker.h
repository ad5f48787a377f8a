#pragma once
// The keyring off the caller's thread. A keyring may have to ask the user (a new or locked
// collection) and then takes as long as the user does; a window thread must never wait for
// that. The worker runs the vault's calls one at a time on a thread of its own and hands each
// result to a function that runs on that thread (a window posts it on to its own thread).

#include <condition_variable>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <thread>

#include "desktop/password_vault.h"

namespace kivo::desktop {

class KeyringWorker {
public:
    // The result of a lookup: the password, or nothing (then `why` is empty when nothing was
    // stored, and says what went wrong when the keyring could not be asked).
    using LookupDone = std::function<void(std::optional<std::string> password, std::string why)>;
    // The result of a store or a removal: `why` says what went wrong when `ok` is false.
    using Done = std::function<void(bool ok, std::string why)>;

    // `vault` must outlive the worker.
    explicit KeyringWorker(PasswordVault& vault);
    // Cancels the call in progress and those still waiting (their functions run with the
    // reason "cancelled"), then ends the thread.
    ~KeyringWorker();
    KeyringWorker(const KeyringWorker&) = delete;
    KeyringWorker& operator=(const KeyringWorker&) = delete;

    // Each returns at once; `done` runs later on the worker's thread, exactly once.
    void Lookup(std::string user, std::string host, LookupDone done);
    void Store(std::string user, std::string host, std::string password, Done done);
    void Remove(std::string user, std::string host, Done done);

    // No call waiting or in progress.
    bool Idle();

    static constexpr const char* kCancelled = "cancelled: the program is ending";

private:
    // Runs the call (`cancelled` false) or tells its function it was cancelled (true).
    using Job = std::function<void(bool cancelled)>;
    void Post(Job job);
    void Run();

    PasswordVault& vault_;
    std::mutex mutex_;
    std::condition_variable cv_;
    std::deque<Job> jobs_;
    bool busy_ = false;
    bool quit_ = false;
    std::thread thread_;
};

}  // namespace kivo::desktop
