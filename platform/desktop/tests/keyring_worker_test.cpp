// The keyring off the caller's thread: calls return at once, results come back in order on
// the worker's thread, a keyring that waits for its user holds up nobody, and ending the
// worker cancels what is left.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <mutex>
#include <stdexcept>
#include <thread>
#include <vector>

#include "desktop/keyring_worker.h"
#include "desktop/secret_vault.h"
#include "platform/signal_stack.h"
#include "test_vaults.h"

namespace {

using kivo::desktop::KeyringWorker;
using namespace std::chrono_literals;

// Collects the results with the thread each came on.
struct Results {
    std::mutex mutex;
    std::condition_variable cv;
    std::vector<std::string> lines;
    std::vector<std::thread::id> threads;
    bool signalStack = true;

    void Add(const std::string& line) {
        std::lock_guard<std::mutex> lock(mutex);
        lines.push_back(line);
        threads.push_back(std::this_thread::get_id());
        signalStack = signalStack && kivo::platform::ThreadSignalStack::ThreadHasOne();
        cv.notify_all();
    }
    bool WaitFor(size_t count) {
        std::unique_lock<std::mutex> lock(mutex);
        return cv.wait_for(lock, 30s, [&] { return lines.size() >= count; });
    }
    KeyringWorker::Done Done(const std::string& what) {
        return [this, what](bool ok, std::string why) {
            Add(what + (ok ? " ok" : " failed: " + why));
        };
    }
    KeyringWorker::LookupDone Found(const std::string& what) {
        return [this, what](std::optional<std::string> password, std::string why) {
            Add(what + (password ? " " + *password : " none" + (why.empty() ? "" : ": " + why)));
        };
    }
};

TEST(KeyringWorker, CallsReturnAtOnceAndAnswerInOrderOnTheWorkersThread) {
    kivo::test::GatedVault vault;
    vault.Put("demo", "h", "old");
    Results results;
    {
        KeyringWorker worker(vault);
        // The keyring waits for its user: none of these calls waits with it.
        worker.Lookup("demo", "h", results.Found("lookup"));
        worker.Store("demo", "h", "new", results.Done("store"));
        worker.Lookup("demo", "h", results.Found("lookup again"));
        worker.Remove("demo", "h", results.Done("remove"));
        worker.Lookup("demo", "h", results.Found("lookup after removal"));
        EXPECT_FALSE(worker.Idle());
        {
            std::lock_guard<std::mutex> lock(results.mutex);
            EXPECT_TRUE(results.lines.empty());
        }
        vault.Open();
        ASSERT_TRUE(results.WaitFor(5));
    }
    EXPECT_EQ(results.lines, (std::vector<std::string>{"lookup old", "store ok", "lookup again new",
                                                       "remove ok", "lookup after removal none"}));
    for (std::thread::id id : results.threads) EXPECT_NE(id, std::this_thread::get_id());
    EXPECT_TRUE(results.signalStack);  // a stack overflow there still writes the crash report
}

TEST(KeyringWorker, EndingTheWorkerCancelsTheWaitingCallAndTheRest) {
    kivo::test::GatedVault vault;
    Results results;
    {
        KeyringWorker worker(vault);
        worker.Store("demo", "h", "pw", results.Done("store"));
        worker.Lookup("demo", "h", results.Found("lookup"));
        // The store waits at the gate (its user never answers) when the program ends.
        for (int i = 0; i < 3000 && vault.Waiting() == 0; ++i) std::this_thread::sleep_for(10ms);
        ASSERT_EQ(vault.Waiting(), 1);
    }
    EXPECT_TRUE(vault.Cancelled());
    ASSERT_EQ(results.lines.size(), 2u);
    EXPECT_EQ(results.lines[0], "store failed: keyring: cancelled");
    EXPECT_EQ(results.lines[1], std::string("lookup none: ") + KeyringWorker::kCancelled);
    EXPECT_EQ(vault.Count("demo", "h"), 0u);
}

class ThrowingVault : public kivo::test::MemoryVault {
public:
    std::optional<std::string> Lookup(const std::string&, const std::string&,
                                      std::string&) override {
        throw std::runtime_error("bus gone");
    }
};

TEST(KeyringWorker, WhatTheVaultThrowsBecomesAFailure) {
    ThrowingVault vault;
    Results results;
    {
        KeyringWorker worker(vault);
        worker.Lookup("demo", "h", results.Found("lookup"));
        worker.Store("demo", "h", "pw", results.Done("store"));
        ASSERT_TRUE(results.WaitFor(2));
    }
    EXPECT_EQ(results.lines,
              (std::vector<std::string>{"lookup none: keyring: bus gone", "store ok"}));
}

// Against a real keyring (inside tests/with_private_keyring.sh only).
TEST(KeyringWorkerPrivateKeyring, RoundTripAndCancel) {
    if (!std::getenv("KIVO_PRIVATE_KEYRING")) GTEST_SKIP() << "needs the private keyring wrapper";
    kivo::desktop::SecretVault vault;
    Results results;
    {
        KeyringWorker worker(vault);
        worker.Store("worker", "127.0.0.1:4431", "kivo-demo", results.Done("store"));
        worker.Lookup("worker", "127.0.0.1:4431", results.Found("lookup"));
        worker.Remove("worker", "127.0.0.1:4431", results.Done("remove"));
        worker.Lookup("worker", "127.0.0.1:4431", results.Found("lookup"));
        ASSERT_TRUE(results.WaitFor(4));
    }
    EXPECT_EQ(results.lines, (std::vector<std::string>{"store ok", "lookup kivo-demo", "remove ok",
                                                       "lookup none"}));
    // After a cancel the vault refuses and says so.
    vault.Cancel();
    std::string why;
    EXPECT_FALSE(vault.Store("worker", "127.0.0.1:4431", "x", why));
    EXPECT_FALSE(why.empty());
}

}  // namespace
