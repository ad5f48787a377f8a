#pragma once

#include <string>
#include <vector>

#include "devservice_process.h"

namespace kivo::testing {

// One request through libcurl, TLS verified against ca_path.
HttpReply HttpsRequest(const std::string& method, const std::string& url,
                       const std::string& ca_path, const std::string& body,
                       const std::vector<std::string>& headers);

}  // namespace kivo::testing
