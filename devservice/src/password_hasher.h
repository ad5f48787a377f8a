#pragma once

#include <string>
#include <string_view>

namespace kivo::devservice {

// Salted PBKDF2-HMAC-SHA256. The stored form is "pbkdf2-sha256$ITER$SALTHEX$HASHHEX".
class PasswordHasher {
public:
    static constexpr int kIterations = 120000;

    static std::string Hash(std::string_view password);
    static bool Verify(std::string_view password, std::string_view stored);
};

}  // namespace kivo::devservice
