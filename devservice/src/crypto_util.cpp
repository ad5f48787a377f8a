/*
 * Creates lower-case hex text from OpenSSL random bytes or from a SHA-256 digest, both through the
 * shared ToHex helper, and decodes Base64 text after removing whitespace.
 */
#include "crypto_util.h"

#include <openssl/evp.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <stdexcept>
#include <vector>

namespace kivo::devservice {

namespace {
std::string ToHex(const unsigned char* data, size_t n) {
    static const char kDigits[] = "0123456789abcdef";
    std::string out;
    out.reserve(n * 2);
    for (size_t i = 0; i < n; ++i) {
        // The high nibble is written first, so byte 0xA5 becomes "a5" and the output is always
        // twice as long as the input.
        out.push_back(kDigits[data[i] >> 4]);
        out.push_back(kDigits[data[i] & 15]);
    }
    return out;
}
}  // namespace

std::string RandomHex(size_t bytes) {
    std::vector<unsigned char> buf(bytes);
    // A generator failure throws instead of returning text; RandomHex(16) gives 32 hex characters.
    if (RAND_bytes(buf.data(), static_cast<int>(bytes)) != 1) {
        throw std::runtime_error("random generator failed");
    }
    return ToHex(buf.data(), bytes);
}

std::string Sha256Hex(std::string_view text) {
    unsigned char digest[SHA256_DIGEST_LENGTH];
    SHA256(reinterpret_cast<const unsigned char*>(text.data()), text.size(), digest);
    return ToHex(digest, sizeof digest);
}

std::string Base64Decode(std::string_view text) {
    std::string clean;
    for (char c : text) {
        if (c != ' ' && c != '\t' && c != '\r' && c != '\n') clean.push_back(c);
    }
    // Empty input, or a length that is not a multiple of four after whitespace is removed, returns
    // an empty string without calling OpenSSL.
    if (clean.empty() || clean.size() % 4 != 0) return {};
    std::string out(clean.size() / 4 * 3, '\0');
    int n = EVP_DecodeBlock(reinterpret_cast<unsigned char*>(out.data()),
                            reinterpret_cast<const unsigned char*>(clean.data()),
                            static_cast<int>(clean.size()));
    if (n < 0) return {};
    // EVP_DecodeBlock counts three bytes for every four characters, padding included, so one or
    // two trailing "=" are trimmed: eight characters ending "==" decode to 6 bytes, and 4 are
    // kept.
    size_t pad = 0;
    if (clean.back() == '=') ++pad;
    if (clean.size() > 1 && clean[clean.size() - 2] == '=') ++pad;
    out.resize(static_cast<size_t>(n) - pad);
    return out;
}

}  // namespace kivo::devservice
