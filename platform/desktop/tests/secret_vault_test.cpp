#include <gtest/gtest.h>

#include <cstdlib>

#include "desktop/secret_vault.h"

namespace {

using kivo::desktop::SecretVault;

// These run inside tests/with_private_keyring.sh (a private session bus with an unlocked
// keyring); anywhere else they are skipped so that no real keyring is touched.
class SecretVaultPrivateKeyring : public ::testing::Test {
protected:
    void SetUp() override {
        if (!std::getenv("KIVO_PRIVATE_KEYRING"))
            GTEST_SKIP() << "needs the private keyring wrapper";
    }
};

TEST_F(SecretVaultPrivateKeyring, StoreLookupRemoveRoundTrip) {
    SecretVault vault;
    std::string why;
    ASSERT_TRUE(vault.Store("demo", "127.0.0.1:4431", "kivo-demo", why)) << why;
    ASSERT_TRUE(vault.Store("demo", "accounts.example", "other", why)) << why;
    ASSERT_TRUE(vault.Store("李雷", "127.0.0.1:4431", "密码 & =", why)) << why;

    struct Case {
        const char* user;
        const char* host;
        const char* password;  // nullptr: nothing stored
    };
    const Case stored[] = {
        {"demo", "127.0.0.1:4431", "kivo-demo"}, {"demo", "accounts.example", "other"},
        {"李雷", "127.0.0.1:4431", "密码 & ="},  {"demo2", "127.0.0.1:4431", nullptr},
        {"demo", "127.0.0.1:4432", nullptr},
    };
    for (const auto& c : stored) {
        SCOPED_TRACE(std::string(c.user) + "@" + c.host);
        auto found = vault.Lookup(c.user, c.host, why);
        if (c.password) {
            ASSERT_TRUE(found.has_value()) << why;
            EXPECT_EQ(*found, c.password);
        } else {
            EXPECT_FALSE(found.has_value());
        }
    }

    // Storing again replaces; removing forgets only that user at that host.
    ASSERT_TRUE(vault.Store("demo", "127.0.0.1:4431", "changed", why)) << why;
    EXPECT_EQ(vault.Lookup("demo", "127.0.0.1:4431", why).value_or(""), "changed");
    ASSERT_TRUE(vault.Remove("demo", "127.0.0.1:4431", why)) << why;
    EXPECT_FALSE(vault.Lookup("demo", "127.0.0.1:4431", why).has_value());
    EXPECT_EQ(vault.Lookup("demo", "accounts.example", why).value_or(""), "other");
    EXPECT_TRUE(vault.Remove("nobody", "127.0.0.1:4431", why)) << why;
}

// Without any session bus the vault refuses at once and says why.
TEST(SecretVaultNoBus, RefusesAndExplains) {
    if (std::getenv("KIVO_PRIVATE_KEYRING")) GTEST_SKIP() << "a keyring is running here";
    setenv("DBUS_SESSION_BUS_ADDRESS", "", 1);
    unsetenv("DBUS_SESSION_BUS_ADDRESS");
    unsetenv("XDG_RUNTIME_DIR");
    SecretVault vault;
    std::string why;
    EXPECT_FALSE(vault.Store("demo", "h", "pw", why));
    EXPECT_NE(why.find("D-Bus"), std::string::npos) << why;
    EXPECT_EQ(why.find("pw"), std::string::npos);
    why.clear();
    EXPECT_FALSE(vault.Lookup("demo", "h", why).has_value());
    EXPECT_FALSE(why.empty());
}

}  // namespace
