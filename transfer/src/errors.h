#pragma once
// errno and libcurl results mapped onto the engine's error codes.

#include <curl/curl.h>

namespace zul_ud {

// `missingIsFolder`: ENOENT means a folder of the path is missing (code 3), not the file (2).
int MapErrno(int err, bool missingIsFolder = false);
int MapCurl(CURLcode code);

// A failure that may pass by itself (a dropped, refused or stalled connection, a name that did
// not resolve, an overloaded service): the transfer is worth trying again. `httpStatus` is the
// answer's status when there was one (0 otherwise).
bool IsPassingFault(int code, long httpStatus);

}  // namespace zul_ud
