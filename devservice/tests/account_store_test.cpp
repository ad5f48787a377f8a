// Sign-in: one slow hash per attempt whether the name exists or not, never under the
// database lock.
#include "account_store.h"

#include <gtest/gtest.h>
#include <unistd.h>

#include <atomic>
#include <filesystem>
#include <future>

#include "password_hasher.h"
#include "schema.h"
#include "sqlite_db.h"

namespace kivo::devservice {
namespace {

namespace fs = std::filesystem;

class AccountStoreTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The directory name carries the process id, so test binaries running at the same time do
        // not share a database, and any leftover from an earlier run is removed before the
        // database is opened.
        dir_ = fs::temp_directory_path() / ("kivo-accounts-" + std::to_string(::getpid()));
        fs::remove_all(dir_);
        fs::create_directories(dir_);
        db_ = std::make_unique<SqliteDb>((dir_ / "service.db").string());
        EnsureSchema(*db_);
    }
    void TearDown() override {
        // The database is closed before its directory is removed.
        db_.reset();
        fs::remove_all(dir_);
    }

    fs::path dir_;
    std::unique_ptr<SqliteDb> db_;
};

TEST_F(AccountStoreTest, SignInHashesOnceOutsideTheLockForKnownAndUnknownNames) {
    std::atomic<int> hashes{0}, verifies{0}, under_lock{0};
    // Both functions count their calls and then hand off to PasswordHasher, so the test can see
    // how many hashes and how many verifies each sign-in costs.
    PasswordFunctions watched{[&](std::string_view password) {
                                  ++hashes;
                                  return PasswordHasher::Hash(password);
                              },
                              [&](std::string_view password, std::string_view stored) {
                                  ++verifies;
                                  // Another thread must be able to use the database meanwhile.
                                  bool free = std::async(std::launch::async, [&] {
                                                  // TryLock runs on another thread and is joined at
                                                  // once, so the result shows whether some other
                                                  // thread could take the database lock while Verify
                                                  // runs.
                                                  return db_->TryLock().owns_lock();
                                              }).get();
                                  if (!free) ++under_lock;
                                  return PasswordHasher::Verify(password, stored);
                              }};
    AccountStore accounts(*db_, watched);
    // The user is created before the loop resets the counters, so the Hash that creating it may
    // cost is not counted.
    accounts.CreateUser("zhang", "right password", "");

    struct Case {
        const char* name;
        const char* password;
        bool accepted;
    };
    const Case cases[] = {
        {"zhang", "right password", true},
        {"zhang", "wrong password", false},
        {"nobody", "right password", false},
        {"", "", false},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(std::string(c.name) + " / " + c.password);
        hashes = 0;
        verifies = 0;
        under_lock = 0;
        // An unknown name, including the empty one, must still cost exactly one Verify and no
        // Hash, the same as a known name.
        auto user = accounts.CheckPassword(c.name, c.password);
        EXPECT_EQ(user.has_value(), c.accepted);
        // The same work for every attempt: one check, no extra hash.
        EXPECT_EQ(hashes.load(), 0);
        EXPECT_EQ(verifies.load(), 1);
        EXPECT_EQ(under_lock.load(), 0);
    }
}

}  // namespace
}  // namespace kivo::devservice
