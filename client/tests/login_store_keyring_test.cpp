// The saved login with the desktop keyring itself (runs inside the private keyring wrapper).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <chrono>
#include <condition_variable>
#include <cstdlib>
#include <filesystem>
#include <mutex>
#include <optional>

#include "desktop/keyring_worker.h"
#include "desktop/secret_vault.h"
#include "platform/text.h"
#include "test_environment.h"
#include "ui/login_store.h"

namespace {

namespace fs = std::filesystem;
using kivo::ui::CLoginStore;
using kivo::ui::SavedLogin;

// Runs against the real keyring with a fresh configuration database in the test home.
class LoginStorePrivateKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        // Only the private keyring wrapper sets this variable; anywhere else the suite is skipped,
        // so the user's own keyring is never touched.
        if (!std::getenv("KIVO_PRIVATE_KEYRING"))
            GTEST_SKIP() << "needs the private keyring wrapper";
        db_ = fs::path(kivo::test::TestHome()) / "Kivocfg.dat";
        // Removed so each test starts with no saved login.
        fs::remove(db_);
    }
    // Reads F_PSW of row 0 directly, or "<no row>" when there is none, to check what the table
    // itself holds.
    std::string ColumnPassword() {
        sqlite3* db = nullptr;
        sqlite3_open(db_.c_str(), &db);
        sqlite3_stmt* stmt = nullptr;
        sqlite3_prepare_v2(db, "SELECT F_PSW FROM T_KIVO_LOGIN WHERE F_ID=0", -1, &stmt, nullptr);
        std::string value = "<no row>";
        if (sqlite3_step(stmt) == SQLITE_ROW)
            value = reinterpret_cast<const char*>(sqlite3_column_text(stmt, 0));
        sqlite3_finalize(stmt);
        sqlite3_close(db);
        return value;
    }
    fs::path db_;
    // Lines the stores pass to their log callback; any line at all fails the test.
    std::vector<std::wstring> log_;
};

// The keyring's answer, waited for (the store hands it over on its worker's thread).
std::optional<std::wstring> LookUp(CLoginStore& store, const std::wstring& user) {
    // The callback may run on the worker's thread, so result and done are guarded by the mutex
    // while the caller blocks on the condition variable.
    std::mutex m;
    std::condition_variable cv;
    bool done = false;
    std::optional<std::wstring> result;
    store.LookupPassword(user, [&](std::optional<std::wstring> password) {
        std::lock_guard<std::mutex> lock(m);
        result = std::move(password);
        done = true;
        cv.notify_all();
    });
    std::unique_lock<std::mutex> lock(m);
    // If no answer comes within 30 seconds, result stays empty, which reads the same as no
    // remembered password.
    cv.wait_for(lock, std::chrono::seconds(30), [&] { return done; });
    return result;
}

TEST_F(LoginStorePrivateKeyring, RememberedPasswordRoundTripsThroughTheKeyring) {
    kivo::desktop::SecretVault vault;
    std::mutex logMutex;
    auto log = [&](const std::wstring& line) {
        std::lock_guard<std::mutex> lock(logMutex);
        log_.push_back(line);
    };
    kivo::desktop::KeyringWorker keyring(vault);
    // Both stores share the database and the keyring worker and differ only in account host, which
    // is part of the keyring entry's key.
    CLoginStore store(kivo::platform::Utf8ToWide(db_.string()), "127.0.0.1:4431", keyring, log);
    CLoginStore otherHost(kivo::platform::Utf8ToWide(db_.string()), "accounts.example", keyring,
                          log);

    ASSERT_TRUE(store.Save(SavedLogin{L"李雷", L"密码 with spaces", 1, 0}));
    // The password goes to the keyring only, so the column stays empty.
    EXPECT_EQ(ColumnPassword(), "");
    SavedLogin loaded = store.Load();
    EXPECT_EQ(loaded.user, L"李雷");
    EXPECT_EQ(loaded.password, L"");  // not in the table
    EXPECT_EQ(loaded.remember, 1);
    EXPECT_EQ(LookUp(store, L"李雷").value_or(L"(none)"), L"密码 with spaces");
    // The same user at another account host has nothing remembered.
    EXPECT_FALSE(LookUp(otherHost, L"李雷").has_value());

    // Unticking the box forgets the password in the keyring too.
    ASSERT_TRUE(store.Save(SavedLogin{L"李雷", L"密码 with spaces", 0, 0}));
    // After a save with remember set to 0, the lookup finds nothing.
    EXPECT_FALSE(LookUp(store, L"李雷").has_value());
    loaded = store.Load();
    EXPECT_EQ(loaded.user, L"李雷");
    EXPECT_EQ(loaded.password, L"");
    EXPECT_EQ(loaded.remember, 0);
    // Locked because the worker's thread may still be logging.
    std::lock_guard<std::mutex> lock(logMutex);
    // gtest evaluates the streamed message only on failure, so front() is called only when log_ is
    // non-empty.
    EXPECT_TRUE(log_.empty()) << kivo::platform::WideToUtf8(log_.front());
}

}  // namespace
