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

// Files Kivo writes are private to the user.
//
// Creates the directory with mode 0700; an existing directory is fine. False on any other
// failure (errno tells why).
bool MakePrivateDirectory(const std::wstring& path);

// Opens `path` (UTF-8) with `flags` plus O_CREAT, O_NOFOLLOW and O_CLOEXEC: a new file is made
// 0600, an existing regular file is narrowed to 0600. A link at `path` is refused (ELOOP).
// Returns the descriptor, or -1 with errno set.
int OpenPrivateFile(const std::string& path, int flags);

// Makes sure `path` exists as a private file (0600) before a library that creates files with
// its own mode (SQLite) opens it. False when it cannot be made (errno tells why).
bool EnsurePrivateFile(const std::wstring& path);

}  // namespace kivo::platform
