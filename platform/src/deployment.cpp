/*
 * Builds the process-wide deployment settings in three layers: built-in defaults, then "key =
 * value" lines from the settings file, then KIVO_* environment variables. Both later layers go
 * through ApplyKey, so a value is checked the same way wherever it comes from. Deployment loads
 * the settings once under a mutex into a heap object that is never freed, so the reference it
 * returns stays valid. ReloadDeploymentForTesting overwrites that same object in place.
 */
#include "platform/deployment.h"

#include <cstdlib>
#include <fstream>
#include <mutex>
#include <sstream>

#include "platform/paths.h"
#include "platform/text.h"

// Declared here because the POSIX headers need not declare environ.
extern char** environ;

namespace kivo::platform {
namespace {

std::string Trim(const std::string& s) {
    size_t b = s.find_first_not_of(" \t\r\n");
    if (b == std::string::npos) return {};
    size_t e = s.find_last_not_of(" \t\r\n");
    return s.substr(b, e - b + 1);
}

long ToSeconds(const std::string& value, long fallback) {
    char* end = nullptr;
    long v = std::strtol(value.c_str(), &end, 10);
    // strtol stops at the first non-digit, so "7" gives 7, while "7s", "nonsense", "" and any
    // value below 1 keep the fallback.
    return (end && *end == '\0' && v > 0) ? v : fallback;
}

// A count or a delay where 0 is meaningful (no retries); bounded so that no setting can make a
// transfer wait for days.
long ToBounded(const std::string& value, long fallback, long limit) {
    char* end = nullptr;
    long v = std::strtol(value.c_str(), &end, 10);
    // The empty check matters here: strtol on "" returns 0 with end at the terminator, which would
    // otherwise pass as a valid 0. transfer_retries = 101 is over its limit of 100 and keeps the
    // previous value.
    return (!value.empty() && end && *end == '\0' && v >= 0 && v <= limit) ? v : fallback;
}

void ApplyKey(DeploymentSettings& s, const std::string& key, const std::string& value) {
    // Each call changes at most one field. An unknown key matches no branch and changes nothing,
    // and a later line for the same key overrides an earlier one.
    if (key == "account_host") s.accountHost = value;
    else if (key == "api_host") s.apiHost = value;
    else if (key == "ca_bundle") s.caBundle = value;
    else if (key == "client_id") s.clientId = value;
    else if (key == "client_secret") s.clientSecret = value;
    else if (key == "app_page_url") s.appPageUrl = value;
    else if (key == "connect_timeout") s.connectTimeoutSeconds = ToSeconds(value, s.connectTimeoutSeconds);
    else if (key == "stall_timeout") s.stallTimeoutSeconds = ToSeconds(value, s.stallTimeoutSeconds);
    else if (key == "transfer_retries") s.transferRetries = ToBounded(value, s.transferRetries, 100);
    else if (key == "retry_delay_ms") s.retryDelayMs = ToBounded(value, s.retryDelayMs, 3600000);
}

std::map<std::string, std::string> ProcessEnvironment() {
    std::map<std::string, std::string> env;
    for (char** e = environ; e && *e; ++e) {
        std::string entry(*e);
        size_t eq = entry.find('=');
        // Only KIVO_ entries are copied. An entry is split at its first "=", so a value may itself
        // contain "=".
        if (eq != std::string::npos && entry.compare(0, 5, "KIVO_") == 0) {
            env[entry.substr(0, eq)] = entry.substr(eq + 1);
        }
    }
    return env;
}

DeploymentSettings Load() {
    DeploymentSettings s = DefaultDeploymentSettings();
    // A missing or unreadable file leaves the defaults as they are; the environment is still
    // applied.
    std::ifstream in(WideToUtf8(DeploymentIniPath()));
    if (in) {
        std::stringstream text;
        text << in.rdbuf();
        ApplyIniText(s, text.str());
    }
    ApplyEnvironment(s, ProcessEnvironment());
    return s;
}

std::mutex g_mutex;
DeploymentSettings* g_settings = nullptr;

}  // namespace

DeploymentSettings DefaultDeploymentSettings() {
    DeploymentSettings s;
    s.accountHost = "account.kivo.cloud";
    s.apiHost = "api.kivo.cloud";
    s.clientId = "Vh5NsW8kPq2XrM7tBz4CyL9eGd3JfA6o";
    s.clientSecret = "Qm7RbX2vTn9KpL4wYc8HsJ3dFg6ZaE1u";
    s.connectTimeoutSeconds = 300;
    s.stallTimeoutSeconds = 300;
    s.transferRetries = 4;
    s.retryDelayMs = 2000;
    return s;
}

void ApplyIniText(DeploymentSettings& settings, const std::string& text) {
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        line = Trim(line);
        // Only whole lines are comments, so a ";" after a value stays part of the value. Section
        // headers are skipped, so keys from every section land in the same settings.
        if (line.empty() || line[0] == ';' || line[0] == '#' || line[0] == '[') continue;
        size_t eq = line.find('=');
        if (eq == std::string::npos) continue;
        ApplyKey(settings, Trim(line.substr(0, eq)), Trim(line.substr(eq + 1)));
    }
}

void ApplyEnvironment(DeploymentSettings& settings,
                      const std::map<std::string, std::string>& env) {
    static const std::pair<const char*, const char*> kNames[] = {
        {"KIVO_ACCOUNT_HOST", "account_host"},   {"KIVO_API_HOST", "api_host"},
        {"KIVO_CA_BUNDLE", "ca_bundle"},         {"KIVO_CLIENT_ID", "client_id"},
        {"KIVO_CLIENT_SECRET", "client_secret"}, {"KIVO_CONNECT_TIMEOUT", "connect_timeout"},
        {"KIVO_STALL_TIMEOUT", "stall_timeout"},   {"KIVO_APP_PAGE_URL", "app_page_url"},
        {"KIVO_TRANSFER_RETRIES", "transfer_retries"}, {"KIVO_RETRY_DELAY_MS", "retry_delay_ms"},
    };
    for (const auto& [variable, key] : kNames) {
        auto it = env.find(variable);
        // An empty variable is skipped, so it cannot erase a value that came from the defaults or
        // the file.
        if (it != env.end() && !it->second.empty()) ApplyKey(settings, key, it->second);
    }
}

std::string AppPageUrl(const DeploymentSettings& settings) {
    if (!settings.appPageUrl.empty()) return settings.appPageUrl;
    return "https://" + settings.accountHost + "/app";
}

std::wstring DeploymentIniPath() { return UserConfigDir() + L"/Kivo/deployment.ini"; }

const DeploymentSettings& Deployment() {
    std::lock_guard<std::mutex> lock(g_mutex);
    if (!g_settings) g_settings = new DeploymentSettings(Load());  // lives for the process
    return *g_settings;
}

void ReloadDeploymentForTesting() {
    std::lock_guard<std::mutex> lock(g_mutex);
    // The object is created here only if Deployment has not run yet. It is then assigned in place,
    // so references handed out earlier keep pointing at the reloaded values.
    if (!g_settings) g_settings = new DeploymentSettings();
    *g_settings = Load();
}

}  // namespace kivo::platform
