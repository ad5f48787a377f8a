#pragma once
// Path and cloud-name helpers ("/" is the only separator of local paths).

#include <cstdint>
#include <string>

namespace zul_ud {

// Percent-encoding of a cloud path or relative name: "&" -> %26, ASCII letters, digits, "="
// and "/" stay, every other UTF-8 byte (a backslash among them) becomes %XX.
std::string UrlEncodePath(const std::wstring& text);

// Object path of a download: "/workspace/<ws>/file/id/<file>?content&rev=<rev>". The ids
// from the service are percent-encoded as one path segment each, exactly as the REST client
// encodes them (one shared encoder), so an id can never change the path or the query.
std::string DownloadObjectPath(const std::wstring& workspaceId, const std::wstring& fileId,
                               int32_t revision);

// Object path of an upload: "/workspace/<ws>/file/path/<folder>?file&size=<n>&name=<name>",
// the workspace id encoded as above, the folder and the name by UrlEncodePath.
std::string UploadObjectPath(const std::wstring& workspaceId, const std::wstring& cloudFolder,
                             int64_t size, const std::wstring& relativeName);

// True when the path has a ".." component: a target built from names that steps out of the
// folder it names.
bool LeavesItsFolder(const std::wstring& path);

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
