#pragma once

#include <string>
#include <string_view>
#include <vector>

namespace kivo::devservice {

bool IsValidUtf8(std::string_view text);
// A single file or folder name: non-empty UTF-8 without separators or control characters,
// not "." or "..", at most 255 bytes. Throws ServiceError 400 otherwise.
void CheckName(std::string_view name);
// Splits on "/" and "\\", dropping empty pieces (so doubled slashes are harmless).
std::vector<std::string> SplitPath(std::string_view path);
// Percent-decodes; a "%" not followed by two hex digits stays as it is. "+" is kept unless
// plus_is_space is set.
std::string PercentDecode(std::string_view text, bool plus_is_space = false);
// The extension of a name in lower case, without the dot; empty when there is none.
std::string LowerExtension(std::string_view name);

}  // namespace kivo::devservice
