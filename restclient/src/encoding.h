#pragma once
// Text encodings of the REST requests: names in queries, identifiers in paths, the token
// request's form body and client credential, and the delete request's tag.

#include <string>
#include <string_view>

namespace kivo::restclient {

// A folder or file name for the "name=" query value: UTF-8 bytes, ASCII letters, digits and
// "=" kept, every other byte as "%XX" (upper-case hex). "a b&c=d" -> "a%20b%26c=d".
std::string EncodeName(std::wstring_view name);

// An identifier as one URL path segment (the platform's encoder, shared with the transfer
// engine): RFC 3986 unreserved bytes kept, every other byte as "%XX"; "." and ".." have their
// dots encoded so they cannot step out of the path.
std::string EncodePathSegment(std::string_view id);

// One application/x-www-form-urlencoded value: unreserved bytes kept, every other byte
// (space included) as "%XX".
std::string EncodeFormValue(std::string_view utf8);

// Standard Base64 (RFC 4648 alphabet, "=" padding, no line breaks).
std::string Base64Encode(std::string_view bytes);

// `text` as a JSON string literal, quotes included.
std::wstring JsonQuote(std::wstring_view text);

// The delete request's tag: a JSON object naming the workspace and the file,
// {"workspaceId":"W",<line feed>"fileId":"F"}, readable for any identifiers.
std::wstring DeleteTag(std::string_view workspaceId, std::string_view fileId);

}  // namespace kivo::restclient
