#pragma once
// Entry points for the library's own tests; not part of the installed interface.

#include "ZULCore/zulcore_export.h"

// Reads the deployment settings again (the library keeps its own copy of them).
extern "C" ZULCORE_API void ZULCoreReloadDeploymentForTesting();
