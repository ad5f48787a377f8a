#include "testing_hooks.h"

#include "platform/deployment.h"

extern "C" void ZULCoreReloadDeploymentForTesting() {
    kivo::platform::ReloadDeploymentForTesting();
}
