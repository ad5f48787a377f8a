#pragma once
// Deployment settings: which service the client talks to and how patiently.
//
// Built-in defaults, overridden by the optional file
//   $XDG_CONFIG_HOME/Kivo/deployment.ini   (else ~/.config/Kivo/deployment.ini)
// with "key = value" lines (";" or "#" start a comment, an optional [section] is ignored),
// overridden in turn by the environment variables KIVO_ACCOUNT_HOST, KIVO_API_HOST,
// KIVO_CA_BUNDLE, KIVO_CLIENT_ID, KIVO_CLIENT_SECRET, KIVO_CONNECT_TIMEOUT and
// KIVO_STALL_TIMEOUT (seconds), KIVO_APP_PAGE_URL, KIVO_TRANSFER_RETRIES and
// KIVO_RETRY_DELAY_MS.

#include <map>
#include <string>

namespace kivo::platform {

struct DeploymentSettings {
    std::string accountHost;  // "host" or "host:port"
    std::string apiHost;      // "host" or "host:port"
    std::string caBundle;     // extra PEM file trusted besides the system store; may be empty
    std::string clientId;     // OAuth2 client credentials
    std::string clientSecret;
    long connectTimeoutSeconds = 0;  // giving up on a connection that does not open
    long stallTimeoutSeconds = 0;    // giving up on a transfer that moves no byte for this long
    std::string appPageUrl;          // the service's page of its mobile app; empty: on the account host
    // A transfer that fails on a passing fault (a dropped or refused connection, a stall, a
    // 5xx or 429 answer) is tried again this many times before it fails...
    long transferRetries = 0;
    // ... after a delay that starts near this and doubles with each try (with jitter).
    long retryDelayMs = 0;
};

// The page of the service's mobile app: the setting, else https://<account host>/app.
std::string AppPageUrl(const DeploymentSettings& settings);

// Built-in values.
DeploymentSettings DefaultDeploymentSettings();

// Applies "key = value" lines (account_host, api_host, ca_bundle, client_id, client_secret,
// connect_timeout, stall_timeout, app_page_url, transfer_retries, retry_delay_ms) onto `settings`; unknown keys are ignored.
void ApplyIniText(DeploymentSettings& settings, const std::string& text);

// Applies the KIVO_* variables found in `env` (name -> value).
void ApplyEnvironment(DeploymentSettings& settings, const std::map<std::string, std::string>& env);

// Path of the optional settings file.
std::wstring DeploymentIniPath();

// Defaults, then the file, then the process environment; read once per process.
const DeploymentSettings& Deployment();

// Reads the file and the environment again (tests that change the environment).
void ReloadDeploymentForTesting();

}  // namespace kivo::platform
