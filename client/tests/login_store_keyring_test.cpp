// The saved login with the desktop keyring itself (runs inside the private keyring wrapper).

#include <gtest/gtest.h>
#include <sqlite3.h>

#include <cstdlib>
#include <filesystem>

#include "desktop/secret_vault.h"
#include "platform/text.h"
#include "test_environment.h"
#include "ui/login_store.h"

namespace {

namespace fs = std::filesystem;
using kivo::ui::CLoginStore;
using kivo::ui::SavedLogin;

class LoginStorePrivateKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KIVO_PRIVATE_KEYRING"))
            GTEST_SKIP() << "needs the private keyring wrapper";
        db_ = fs::path(kivo::test::TestHome()) / "Kivocfg.dat";
        fs::remove(db_);
    }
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
    std::vector<std::wstring> log_;
};

TEST_F(LoginStorePrivateKeyring, RememberedPasswordRoundTripsThroughTheKeyring) {
    kivo::desktop::SecretVault vault;
    auto log = [this](const std::wstring& line) { log_.push_back(line); };
    CLoginStore store(kivo::platform::Utf8ToWide(db_.string()), "127.0.0.1:4431", vault, log);
    CLoginStore otherHost(kivo::platform::Utf8ToWide(db_.string()), "accounts.example", vault, log);

    ASSERT_TRUE(store.Save(SavedLogin{L"李雷", L"密码 with spaces", 1, 0}));
    EXPECT_EQ(ColumnPassword(), "");
    SavedLogin loaded = store.Load();
    EXPECT_EQ(loaded.user, L"李雷");
    EXPECT_EQ(loaded.password, L"密码 with spaces");
    EXPECT_EQ(loaded.remember, 1);
    // The same user at another account host has nothing remembered.
    EXPECT_EQ(otherHost.Load().password, L"");

    // Unticking the box forgets the password in the keyring too.
    ASSERT_TRUE(store.Save(SavedLogin{L"李雷", L"密码 with spaces", 0, 0}));
    std::string why;
    EXPECT_FALSE(vault.Lookup("李雷", "127.0.0.1:4431", why).has_value());
    loaded = store.Load();
    EXPECT_EQ(loaded.user, L"李雷");
    EXPECT_EQ(loaded.password, L"");
    EXPECT_EQ(loaded.remember, 0);
    EXPECT_TRUE(log_.empty()) << kivo::platform::WideToUtf8(log_.front());
}

}  // namespace
