// Fuzz entry: arbitrary bytes as the deployment settings file. Crashes and escaping exceptions
// abort; the settings that come out must be usable.

#include <cstdint>
#include <cstdlib>
#include <string>

#include "platform/deployment.h"

namespace {

void Require(bool condition) {
    if (!condition) std::abort();
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const std::string text(reinterpret_cast<const char*>(data), size);
    kivo::platform::DeploymentSettings settings = kivo::platform::DefaultDeploymentSettings();
    kivo::platform::ApplyIniText(settings, text);
    // Time-outs stay positive whatever the file says; a value is never longer than the file.
    Require(settings.connectTimeoutSeconds > 0);
    Require(settings.stallTimeoutSeconds > 0);
    for (const std::string* value : {&settings.accountHost, &settings.apiHost, &settings.caBundle,
                                     &settings.clientId, &settings.clientSecret}) {
        Require(value->size() <= text.size() || value->size() <= 64);
        Require(value->find('\n') == std::string::npos);
    }
    return 0;
}
