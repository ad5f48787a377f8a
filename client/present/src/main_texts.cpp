/*
 * Builds the paths and texts the main window shows: download targets that avoid existing files,
 * the cloud folder part of an upload path, the quota line and the order of a folder's children.
 * Trailing separators are stripped before joining, so a folder given with or without a final slash
 * yields the same target.
 */
#include "present/main_texts.h"

#include <cstdio>

#include "present/size_text.h"

namespace kivo::present {
namespace {

std::wstring WithoutTrailingSlashes(std::wstring path) {
    while (!path.empty() && (path.back() == L'/' || path.back() == L'\\')) path.pop_back();
    return path;
}

}  // namespace

std::wstring JoinTargetPath(const std::wstring& folder, const std::wstring& name) {
    return WithoutTrailingSlashes(folder) + L"/" + name;
}

std::wstring MakeUniqueTargetPath(const std::wstring& root, const std::wstring& name,
                                  const std::function<bool(const std::wstring&)>& exists) {
    const std::wstring path = JoinTargetPath(root, name);
    if (!exists(path)) return path;
    // A dot counts only after the last separator: for "/dl/v1.2/README" the dot lies before the
    // slash, so the candidate is "/dl/v1.2/README(1)" rather than a counter inside the folder
    // name.
    const size_t lastSlash = path.find_last_of(L"/\\");
    const size_t dot = path.rfind(L'.');
    const bool hasExtension =
        dot != std::wstring::npos && (lastSlash == std::wstring::npos || dot > lastSlash);
    const std::wstring stem = hasExtension ? path.substr(0, dot) : path;
    const std::wstring extension = hasExtension ? path.substr(dot) : std::wstring();
    for (int counter = 1;; ++counter) {
        std::wstring candidate = stem + L"(" + std::to_wstring(counter) + L")" + extension;
        if (!exists(candidate)) return candidate;
    }
}

std::wstring CloudFolderFromRelativePath(const std::wstring& relativePath, int* position) {
    const size_t separator = relativePath.find_first_of(L"/\\");
    // For "Space/Docs/Sub" the separator is at 5, so position gets 5 and the result "/Docs/Sub"
    // keeps the separator.
    if (position) *position = separator == std::wstring::npos ? -1 : static_cast<int>(separator);
    if (separator == std::wstring::npos) return {};
    return relativePath.substr(separator);
}

std::wstring FormatQuotaText(const stQuota& quota) {
    char members[96];
    std::snprintf(members, sizeof members, "%lld/%lld", quota.currentMembers + 1,
                  quota.memberQuota + 1);
    std::wstring text = L"空间容量： " + FormatSizeText(quota.storageUsed) + L"/" +
                        FormatSizeText(quota.storageQuota) + L"  成员: ";
    for (const char* p = members; *p; ++p) text.push_back(static_cast<wchar_t>(*p));
    return text;
}

bool ChildComesBefore(const ChildSortKey& a, const ChildSortKey& b) {
    // Two gone children compare equal both ways, which keeps this a strict weak ordering for
    // sorting.
    if (a.exists != b.exists) return a.exists;
    if (!a.exists) return false;
    if (a.isFolder != b.isFolder) return a.isFolder;
    return a.name < b.name;
}

}  // namespace kivo::present
