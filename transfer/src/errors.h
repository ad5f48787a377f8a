#pragma once
// errno and libcurl results mapped onto the engine's error codes.

#include <curl/curl.h>

namespace zul_ud {

// `missingIsFolder`: ENOENT means a folder of the path is missing (code 3), not the file (2).
int MapErrno(int err, bool missingIsFolder = false);
int MapCurl(CURLcode code);

}  // namespace zul_ud
