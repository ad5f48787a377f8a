#pragma once
// Entry points for the library's own tests; not part of the installed interface.

#include <cstddef>

#include "ZULCore/zulcore_export.h"

// Reads the deployment settings again (the library keeps its own copy of them).
extern "C" ZULCORE_API void ZULCoreReloadDeploymentForTesting();

// Sets the most bytes of an answer the requests hold (0 restores the default).
extern "C" ZULCORE_API void ZULCoreSetAnswerLimitForTesting(size_t bytes);
