#pragma once
// Symbol visibility of the ZULCore shared library.

#if defined(ZULCORE_BUILDING)
#define ZULCORE_API __attribute__((visibility("default")))
#else
#define ZULCORE_API
#endif
