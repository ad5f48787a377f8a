#pragma once
// Entries of the REST client in the kernel's log.

#include <string>

namespace kivo::restclient {

// One error entry. The text must not carry secrets (tokens, passwords).
void LogError(const std::wstring& text);
// One warning entry.
void LogWarning(const std::wstring& text);

}  // namespace kivo::restclient
