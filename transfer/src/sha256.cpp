/*
 * Wraps one OpenSSL SHA-256 context; ok_ records whether every call so far succeeded, and once it
 * is false Update and HexDigest do nothing.
 */
#include "sha256.h"

namespace zul_ud {

Sha256::Sha256() : ctx_(EVP_MD_CTX_new()) { Reset(); }

Sha256::~Sha256() { EVP_MD_CTX_free(ctx_); }

bool Sha256::Reset() {
    ok_ = ctx_ && EVP_DigestInit_ex(ctx_, EVP_sha256(), nullptr) == 1;
    return ok_;
}

bool Sha256::Update(const void* data, size_t size) {
    if (ok_ && size > 0) ok_ = EVP_DigestUpdate(ctx_, data, size) == 1;
    return ok_;
}

std::string Sha256::HexDigest() {
    unsigned char out[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    std::string hex;
    if (ok_ && EVP_DigestFinal_ex(ctx_, out, &length) == 1) {
        static const char kHex[] = "0123456789abcdef";
        for (unsigned int i = 0; i < length; ++i) {
            hex.push_back(kHex[out[i] >> 4]);
            hex.push_back(kHex[out[i] & 15]);
        }
    }
    Reset();
    return hex;
}

bool Sha256::IsDigest(std::string_view text) {
    // 32 digest bytes at two hex digits each; uppercase digits are refused.
    if (text.size() != 64) return false;
    for (char c : text)
        if (!((c >= '0' && c <= '9') || (c >= 'a' && c <= 'f'))) return false;
    return true;
}

}  // namespace zul_ud
