/*
 * Checks the layering of the deployment settings and the derivation of the app page using literal
 * texts and maps, so neither test reads the real settings file or the process environment.
 */
#include "platform/deployment.h"

#include <gtest/gtest.h>

using namespace kivo::platform;

TEST(Deployment, FileOverridesDefaultsAndEnvironmentOverridesFile) {
    DeploymentSettings s = DefaultDeploymentSettings();
    // Only the lengths of the built-in credentials are checked.
    EXPECT_EQ(s.clientId.size(), 32u);
    EXPECT_EQ(s.clientSecret.size(), 32u);
    // Covers a comment, a section header, a value with a trailing space, an unknown key and a
    // timeout that is not a number.
    ApplyIniText(s,
                 "; comment\n[service]\naccount_host = 127.0.0.1:8443\n"
                 "api_host=api.example:9000 \nca_bundle = /tmp/ca.pem\nbogus = 1\n"
                 "stall_timeout = 7\nconnect_timeout = nonsense\n");
    EXPECT_EQ(s.accountHost, "127.0.0.1:8443");
    EXPECT_EQ(s.apiHost, "api.example:9000");
    EXPECT_EQ(s.caBundle, "/tmp/ca.pem");
    EXPECT_EQ(s.stallTimeoutSeconds, 7);
    // "nonsense" does not parse, so the default value stays.
    EXPECT_EQ(s.connectTimeoutSeconds, DefaultDeploymentSettings().connectTimeoutSeconds);

    ApplyEnvironment(s, {{"KIVO_API_HOST", "127.0.0.1:1"},
                         {"KIVO_CLIENT_SECRET", "s3"},
                         {"KIVO_ACCOUNT_HOST", ""}});  // empty variables do not erase
    EXPECT_EQ(s.apiHost, "127.0.0.1:1");
    EXPECT_EQ(s.clientSecret, "s3");
    // The empty KIVO_ACCOUNT_HOST left the value from the file in place.
    EXPECT_EQ(s.accountHost, "127.0.0.1:8443");
}

TEST(Deployment, AppPageOnTheAccountHostUnlessSet) {
    DeploymentSettings s = DefaultDeploymentSettings();
    s.accountHost = "127.0.0.1:8443";
    // Without app_page_url the page follows the account host, port included.
    EXPECT_EQ(AppPageUrl(s), "https://127.0.0.1:8443/app");
    ApplyIniText(s, "app_page_url = https://kivo.example/mobile\n");
    EXPECT_EQ(AppPageUrl(s), "https://kivo.example/mobile");
    ApplyEnvironment(s, {{"KIVO_APP_PAGE_URL", "https://m.example/"}});
    EXPECT_EQ(AppPageUrl(s), "https://m.example/");
}
