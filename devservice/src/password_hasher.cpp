/*
 * Hashes and verifies passwords with salted PBKDF2-HMAC-SHA256 through OpenSSL. The stored form
 * joins scheme, iteration count, salt and hash with "$". Verify takes the iteration count from the
 * stored string, so hashes made with a different count still verify.
 */
#include "password_hasher.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>

#include <charconv>
#include <vector>

#include "crypto_util.h"

namespace kivo::devservice {

namespace {
constexpr char kScheme[] = "pbkdf2-sha256";
constexpr size_t kHashBytes = 32;

std::string Derive(std::string_view password, std::string_view salt, int iterations) {
    unsigned char out[kHashBytes];
    // The salt's hex text is used as the salt bytes without being decoded, in both Hash and
    // Verify.
    PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                      reinterpret_cast<const unsigned char*>(salt.data()),
                      static_cast<int>(salt.size()), iterations, EVP_sha256(), kHashBytes, out);
    static const char kDigits[] = "0123456789abcdef";
    std::string hex;
    for (unsigned char b : out) {
        hex.push_back(kDigits[b >> 4]);
        hex.push_back(kDigits[b & 15]);
    }
    return hex;
}

// Empty pieces are kept: "a$$b" gives {"a", "", "b"}, and text without a separator gives one
// piece.
std::vector<std::string_view> Split(std::string_view s, char sep) {
    std::vector<std::string_view> parts;
    size_t start = 0;
    for (;;) {
        size_t pos = s.find(sep, start);
        parts.push_back(s.substr(start, pos - start));
        if (pos == std::string_view::npos) break;
        start = pos + 1;
    }
    return parts;
}
}  // namespace

std::string PasswordHasher::Hash(std::string_view password) {
    std::string salt = RandomHex(16);
    return std::string(kScheme) + "$" + std::to_string(kIterations) + "$" + salt + "$" +
           Derive(password, salt, kIterations);
}

bool PasswordHasher::Verify(std::string_view password, std::string_view stored) {
    auto parts = Split(stored, '$');
    // Exactly four fields are required, which works only because neither hex field can contain
    // "$".
    if (parts.size() != 4 || parts[0] != kScheme) return false;
    int iterations = 0;
    auto [ptr, ec] =
        std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
    if (ec != std::errc() || iterations <= 0) return false;
    std::string actual = Derive(password, parts[2], iterations);
    // CRYPTO_memcmp takes the same time wherever the bytes differ. The length test comes first
    // because it compares a fixed count. A stored hash in upper-case hex does not match.
    return actual.size() == parts[3].size() &&
           CRYPTO_memcmp(actual.data(), parts[3].data(), actual.size()) == 0;
}

}  // namespace kivo::devservice
