#pragma once

#include <string>
#include <string_view>

namespace kivo::devservice {

// Hex text of `bytes` bytes from the OpenSSL random generator.
std::string RandomHex(size_t bytes);
// Lower-case hex SHA-256 of the text; tokens are stored only as this digest.
std::string Sha256Hex(std::string_view text);
std::string Base64Decode(std::string_view text);

}  // namespace kivo::devservice
