#pragma once
// The keyrings for tests live with the desktop services' tests.

#include "../../platform/desktop/tests/test_vaults.h"
