#pragma once
// Small file operations with the semantics the rest of the program relies on.

#include <string>
#include <vector>

namespace kivo::platform {

// Moves `from` over `to`, replacing it; falls back to copy+delete across file systems.
bool MoveFileReplace(const std::wstring& from, const std::wstring& to);

bool RemoveFile(const std::wstring& path);
bool FileExists(const std::wstring& path);
bool MakeDirectory(const std::wstring& path);

// Names (not paths) of regular files in `dir` matching the shell pattern, sorted.
std::vector<std::wstring> ListFiles(const std::wstring& dir, const std::wstring& pattern);

// Text after the last "/" (the whole text when there is none).
std::wstring FileNamePart(const std::wstring& path);

}  // namespace kivo::platform
