#pragma once
// Path and cloud-name helpers (Parts 3.1, 3.4, POSIX reading: "/" is the only separator).

#include <string>

namespace zul_ud {

// Percent-encoding of a cloud path or relative name: "&" -> %26, ASCII letters, digits, "="
// and "/" stay, every other UTF-8 byte (a backslash among them) becomes %XX.
std::string UrlEncodePath(const std::wstring& text);

// Absolute, lexically normal form of a local path (GetFullPathNameW), without a trailing "/".
std::wstring FullLocalPath(const std::wstring& path);

// Last component of a local path.
std::wstring LocalFileName(const std::wstring& fullPath);

// Everything before the last component, ending with "/" (empty when there is no "/").
std::wstring LocalFolder(const std::wstring& fullPath);

// Cloud folder of an upload as normalized for a folder walk: "/" appended unless the text
// is empty or already ends with "/".
std::wstring NormalizeCloudFolder(const std::wstring& cloudFolder);

// The cloud folder holding an uploaded file, for GetCloudFolderPath: the cloud folder
// without one trailing "/", "/", the relative name, cut at the last "/".
std::wstring CloudFolderOfUpload(const std::wstring& cloudFolder, const std::wstring& relativeName);

// F_CLOUD_FILE_INFO of an upload: cloud folder, "/", relative name.
std::wstring HistoryCloudInfo(const std::wstring& cloudFolder, const std::wstring& relativeName);

}  // namespace zul_ud
