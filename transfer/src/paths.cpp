/*
 * Builds the service's request paths from wide-character ids and names, and reduces local paths to
 * the forms the task manager queues. Text is converted to UTF-8 first, then each piece is
 * percent-encoded: ids through the platform's shared segment encoder, cloud folders and relative
 * names through UrlEncodePath. The local and cloud-folder helpers only split, join or normalise
 * text.
 */
#include "paths.h"

#include <filesystem>
#include <system_error>

#include "common.h"
#include "platform/url_encoding.h"

namespace zul_ud {

std::string UrlEncodePath(const std::wstring& text) {
    static const char kHex[] = "0123456789ABCDEF";
    std::string utf8 = ToUtf8(text);
    std::string out;
    // Reserved for the worst case, where every byte becomes three characters.
    out.reserve(utf8.size() * 3);
    for (unsigned char c : utf8) {
        if (c == '&') {
            out += "%26";
        } else if ((c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z') || (c >= '0' && c <= '9') ||
                   c == '=' || c == '/') {
            out += static_cast<char>(c);
        } else {
            // Every other byte is written as "%" and two uppercase hex digits, e.g. "é" (UTF-8 C3
            // A9) becomes "%C3%A9" and a space becomes "%20".
            out += '%';
            out += kHex[c >> 4];
            out += kHex[c & 15];
        }
    }
    return out;
}

std::string DownloadObjectPath(const std::wstring& workspaceId, const std::wstring& fileId,
                               int32_t revision) {
    using kivo::platform::EncodePathSegment;
    // The revision is printed in decimal, e.g. revision 7 ends the path with "?content&rev=7".
    return "/workspace/" + EncodePathSegment(ToUtf8(workspaceId)) + "/file/id/" +
           EncodePathSegment(ToUtf8(fileId)) + "?content&rev=" + std::to_string(revision);
}

std::string UploadObjectPath(const std::wstring& workspaceId, const std::wstring& cloudFolder,
                             int64_t size, const std::wstring& relativeName) {
    // Example: folder "docs/a b", size 10, name "x&y" give
    // ".../file/path/docs/a%20b?file&size=10&name=x%26y"; the "&" inside the name cannot start a
    // new query field.
    return "/workspace/" + kivo::platform::EncodePathSegment(ToUtf8(workspaceId)) + "/file/path/" +
           UrlEncodePath(cloudFolder) + "?file&size=" + std::to_string(size) +
           "&name=" + UrlEncodePath(relativeName);
}

// Walks the components between slashes, including the empty one after a final "/"; the loop ends
// once start passes the end. "a/../b" is true, "a/..b" and "..." are false.
bool LeavesItsFolder(const std::wstring& path) {
    size_t start = 0;
    while (start <= path.size()) {
        size_t end = path.find(L'/', start);
        if (end == std::wstring::npos) end = path.size();
        // Comparing exactly end - start characters matches only a component that is ".." itself,
        // not one that merely contains two dots.
        if (path.compare(start, end - start, L"..") == 0) return true;
        start = end + 1;
    }
    return false;
}

std::wstring FullLocalPath(const std::wstring& path) {
    namespace fs = std::filesystem;
    std::error_code ec;
    fs::path p(ToUtf8(path));
    // A relative path gets the current directory in front; if that fails, the path is used as
    // given.
    fs::path abs = fs::absolute(p, ec);
    if (ec) abs = p;
    // Purely textual: "." and ".." are resolved without following links, e.g. "/tmp/a/./b/../c/"
    // becomes "/tmp/a/c/" before its trailing "/" is cut.
    std::string s = abs.lexically_normal().string();
    while (s.size() > 1 && s.back() == '/') s.pop_back();
    return FromUtf8(s);
}

std::wstring LocalFileName(const std::wstring& fullPath) {
    size_t slash = fullPath.rfind(L'/');
    return slash == std::wstring::npos ? fullPath : fullPath.substr(slash + 1);
}

std::wstring LocalFolder(const std::wstring& fullPath) {
    size_t slash = fullPath.rfind(L'/');
    // The folder keeps its final "/", e.g. "/x" gives "/".
    return slash == std::wstring::npos ? std::wstring() : fullPath.substr(0, slash + 1);
}

std::wstring NormalizeCloudFolder(const std::wstring& cloudFolder) {
    if (cloudFolder.empty() || cloudFolder.back() == L'/') return cloudFolder;
    return cloudFolder + L"/";
}

std::wstring CloudFolderOfUpload(const std::wstring& cloudFolder, const std::wstring& relativeName) {
    std::wstring folder = cloudFolder;
    // Example: "docs/" and "sub/a.txt" join as "docs/sub/a.txt" and are cut to "docs/sub"; an
    // empty folder with "a.txt" gives "/a.txt" and is cut to "".
    if (!folder.empty() && folder.back() == L'/') folder.pop_back();
    std::wstring joined = folder + L"/" + relativeName;
    size_t slash = joined.rfind(L'/');
    return joined.substr(0, slash);
}

std::wstring HistoryCloudInfo(const std::wstring& cloudFolder, const std::wstring& relativeName) {
    return cloudFolder + L"/" + relativeName;
}

}  // namespace zul_ud
