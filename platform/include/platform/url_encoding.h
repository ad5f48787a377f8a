#pragma once
// Identifiers of the service placed in a URL path. The REST client and the transfer engine
// share this one encoder, so an identifier reaches the service the same way from both.

#include <string>
#include <string_view>

namespace kivo::platform {

// An identifier as one URL path segment: RFC 3986 unreserved bytes (letters, digits, "-",
// ".", "_", "~") kept, every other byte as "%XX" (upper-case hex); the segments "." and ".."
// have their dots encoded so they cannot step out of the path.
std::string EncodePathSegment(std::string_view id);

}  // namespace kivo::platform
