#pragma once
// SHA-256 over OpenSSL's EVP interface, as the lowercase hex text the service's file records
// carry in "digest".

#include <openssl/evp.h>

#include <cstddef>
#include <string>
#include <string_view>

namespace zul_ud {

class Sha256 {
public:
    Sha256();
    ~Sha256();
    Sha256(const Sha256&) = delete;
    Sha256& operator=(const Sha256&) = delete;

    // Starts over. False when OpenSSL cannot (the digest is then unusable).
    bool Reset();
    bool Update(const void* data, size_t size);
    // The digest of what was fed since the last Reset, as 64 lowercase hex digits ("" on
    // failure). Resets.
    std::string HexDigest();

    // True for 64 lowercase hex digits: a digest this engine can check.
    static bool IsDigest(std::string_view text);

private:
    EVP_MD_CTX* ctx_ = nullptr;
    bool ok_ = false;
};

}  // namespace zul_ud
