#pragma once
// A throw-away certificate authority and a server certificate for 127.0.0.1, made at run time
// so that no key material lives in the repository and nothing expires.

#include <string>

namespace kivo::testing {

struct TestPki {
    std::string caPem;       // the authority's certificate (what a client trusts)
    std::string certPem;     // the server's certificate, issued by the authority
    std::string keyPem;      // the server's private key
    std::string otherCaPem;  // an unrelated authority (a client trusting only it must refuse)
};

// Generates fresh material; aborts the test program on failure.
TestPki MakeTestPki();

}  // namespace kivo::testing
