#pragma once
// Local names for files and folders named by the server.

#include <cstddef>
#include <string>

namespace kivo::caller {

// The longest file name component a local file system takes, in UTF-8 bytes.
inline constexpr size_t kMaxLocalNameBytes = 255;

// Turns a name received from the server into exactly one local path component, so that a
// download target built as folder + "/" + component never leaves the folder:
// - "/", NUL and control characters (U+0001..U+001F, U+007F..U+009F) become "_";
// - "" becomes "_", "." becomes "_" and ".." becomes "__";
// - a name longer than 255 UTF-8 bytes is shortened at a character boundary, keeping its
//   extension (from the last ".", when that is at most 32 bytes and not the first character).
// Every other name is returned unchanged.
std::wstring MakeLocalNameComponent(std::wstring name);

}  // namespace kivo::caller
