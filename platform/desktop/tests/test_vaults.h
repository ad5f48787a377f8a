#pragma once
// Keyrings for tests: one held in memory (it can also play a keyring that does not answer),
// and one whose calls wait at a gate until the test opens it, as a keyring does while its
// prompt waits for the user. Both may be called from any thread.

#include <condition_variable>
#include <map>
#include <mutex>
#include <utility>

#include "desktop/password_vault.h"

namespace kivo::test {

class MemoryVault : public desktop::PasswordVault {
public:
    void SetAvailable(bool available) {
        std::lock_guard<std::mutex> lock(mutex_);
        available_ = available;
    }
    void Put(const std::string& user, const std::string& host, const std::string& password) {
        std::lock_guard<std::mutex> lock(mutex_);
        items_[{user, host}] = password;
    }
    void Clear() {
        std::lock_guard<std::mutex> lock(mutex_);
        items_.clear();
    }
    size_t Count(const std::string& user, const std::string& host) {
        std::lock_guard<std::mutex> lock(mutex_);
        return items_.count({user, host});
    }

    bool Store(const std::string& user, const std::string& host, const std::string& password,
               std::string& why) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!available_) return Refuse(why);
        items_[{user, host}] = password;
        return true;
    }
    std::optional<std::string> Lookup(const std::string& user, const std::string& host,
                                      std::string& why) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!available_) {
            Refuse(why);
            return std::nullopt;
        }
        auto it = items_.find({user, host});
        if (it == items_.end()) return std::nullopt;
        return it->second;
    }
    bool Remove(const std::string& user, const std::string& host, std::string& why) override {
        std::lock_guard<std::mutex> lock(mutex_);
        if (!available_) return Refuse(why);
        items_.erase({user, host});
        return true;
    }

private:
    static bool Refuse(std::string& why) {
        why = "no keyring service answers";
        return false;
    }

    std::mutex mutex_;
    bool available_ = true;
    std::map<std::pair<std::string, std::string>, std::string> items_;
};

// Every call waits until the gate is open, then goes to the memory vault. Cancel ends the
// waiting calls (and later ones) with "cancelled".
class GatedVault : public MemoryVault {
public:
    void Open() {
        std::lock_guard<std::mutex> lock(gateMutex_);
        open_ = true;
        gateCv_.notify_all();
    }
    // Calls waiting at the gate right now.
    int Waiting() {
        std::lock_guard<std::mutex> lock(gateMutex_);
        return waiting_;
    }
    bool Cancelled() {
        std::lock_guard<std::mutex> lock(gateMutex_);
        return cancelled_;
    }

    bool Store(const std::string& user, const std::string& host, const std::string& password,
               std::string& why) override {
        return Pass(why) && MemoryVault::Store(user, host, password, why);
    }
    std::optional<std::string> Lookup(const std::string& user, const std::string& host,
                                      std::string& why) override {
        if (!Pass(why)) return std::nullopt;
        return MemoryVault::Lookup(user, host, why);
    }
    bool Remove(const std::string& user, const std::string& host, std::string& why) override {
        return Pass(why) && MemoryVault::Remove(user, host, why);
    }
    void Cancel() override {
        std::lock_guard<std::mutex> lock(gateMutex_);
        cancelled_ = true;
        gateCv_.notify_all();
    }

private:
    bool Pass(std::string& why) {
        std::unique_lock<std::mutex> lock(gateMutex_);
        ++waiting_;
        gateCv_.wait(lock, [&] { return open_ || cancelled_; });
        --waiting_;
        if (cancelled_) {
            why = "keyring: cancelled";
            return false;
        }
        return true;
    }

    std::mutex gateMutex_;
    std::condition_variable gateCv_;
    bool open_ = false;
    bool cancelled_ = false;
    int waiting_ = 0;
};

}  // namespace kivo::test
