#pragma once
// The certificates a request trusts: the system's store plus an optional extra PEM bundle.

#include <curl/curl.h>

#include <string>

namespace kivo::restclient {

class CaTrust {
public:
    // Configures `curl` to verify the peer and its host name against the system store and,
    // when `extraBundle` names a file, the certificates in it as well. Returns an error text
    // when the extra bundle cannot be read (verification then uses the system store only).
    static std::string Apply(CURL* curl, const std::string& extraBundle);

private:
    // System bundle followed by the extra bundle, cached per extra path and file state.
    static bool CombinedPem(const std::string& extraBundle, std::string& pem, std::string& error);
};

}  // namespace kivo::restclient
