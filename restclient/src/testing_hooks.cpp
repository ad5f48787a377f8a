/*
 * Test-only C entry points that forward to the deployment reload and to SetAnswerLimit.
 */
#include "testing_hooks.h"

#include "curl_request.h"
#include "platform/deployment.h"

extern "C" void ZULCoreReloadDeploymentForTesting() {
    kivo::platform::ReloadDeploymentForTesting();
}

extern "C" void ZULCoreSetAnswerLimitForTesting(size_t bytes) {
    // Zero is mapped to the default rather than stored, because a zero limit would refuse any
    // non-empty answer.
    kivo::restclient::SetAnswerLimit(bytes ? bytes : kivo::restclient::kDefaultAnswerLimit);
}
