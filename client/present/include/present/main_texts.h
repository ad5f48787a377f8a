#pragma once
// Texts and paths the main window computes from the model: download targets, the cloud
// folder of an upload, the quota line and the order of a folder's children.

#include <VQKernel/records.h>

#include <functional>
#include <string>
#include <vector>

namespace kivo::present {

// `root` without trailing slashes, "/" and `name`. While `exists` says a file of that path
// is there, the part before the last "." of the name (only a "." after the last "/" counts)
// gets a counter, "%s(%d)%s" from 1 on: a.txt, a(1).txt, a(2).txt; README, README(1).
std::wstring MakeUniqueTargetPath(const std::wstring& root, const std::wstring& name,
                                  const std::function<bool(const std::wstring&)>& exists);

// `folder` without trailing slashes, "/" and `name`: the target of "download to".
std::wstring JoinTargetPath(const std::wstring& folder, const std::wstring& name);

// The cloud folder of an upload: the folder's path inside its workspace ("Space/Docs/Sub")
// from its first "/" or "\" on ("/Docs/Sub"); empty when there is none. `position` receives
// the index of that separator, -1 when there is none.
std::wstring CloudFolderFromRelativePath(const std::wstring& relativePath, int* position);

// "空间容量： 1.50M/10.00G  成员: 4/11": members are shown plus one (the owner).
std::wstring FormatQuotaText(const stQuota& quota);

// One child of a folder as the list sorts it.
struct ChildSortKey {
    bool exists = true;  // the node is still in the model
    bool isFolder = false;
    std::u16string name;  // compared by UTF-16 code units, case-sensitive
};

// Folders before files, each group by name; children whose node is gone sort last.
bool ChildComesBefore(const ChildSortKey& a, const ChildSortKey& b);

}  // namespace kivo::present
