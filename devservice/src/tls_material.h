#pragma once

#include <string>

namespace kivo::devservice {

// The service's own certificate authority and its server certificate for 127.0.0.1 and
// localhost, kept in DIR/tls. Created on the first start, reused afterwards.
struct TlsMaterial {
    std::string ca_path;
    std::string cert_path;
    std::string key_path;

    static TlsMaterial LoadOrCreate(const std::string& data_dir);
};

}  // namespace kivo::devservice
