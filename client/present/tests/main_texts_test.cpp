/*
 * Checks the text helpers that the views use. They cover picking a free local path for a download,
 * taking the cloud folder out of a relative upload path, the quota line, and the order of a
 * folder's children. Each test feeds fixed inputs and compares exact strings, so any change in
 * formatting shows up here.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <set>

#include "present/main_texts.h"

using namespace kivo::present;

// The counter goes before the last dot of the file name only. A dot in the folder ("v1.2") is not
// an extension, and "archive.tar.gz" becomes "archive.tar(1).gz". Repeated trailing slashes of the
// root collapse to one. A taken "(1)" moves the counter on to "(2)".
TEST(DownloadTarget, CounterBeforeTheExtensionOfTheNameOnly) {
    const struct {
        const wchar_t* root;
        const wchar_t* name;
        std::set<std::wstring> existing;
        const wchar_t* expected;
    } cases[] = {
        {L"/d/Kivo云/", L"a.txt", {}, L"/d/Kivo云/a.txt"},
        {L"/d/Kivo云//", L"a.txt", {L"/d/Kivo云/a.txt"}, L"/d/Kivo云/a(1).txt"},
        {L"/d", L"a.txt", {L"/d/a.txt", L"/d/a(1).txt"}, L"/d/a(2).txt"},
        {L"/d", L"README", {L"/d/README"}, L"/d/README(1)"},
        {L"/d/v1.2", L"notes", {L"/d/v1.2/notes"}, L"/d/v1.2/notes(1)"},
        {L"/d", L"archive.tar.gz", {L"/d/archive.tar.gz"}, L"/d/archive.tar(1).gz"},
    };
    for (const auto& c : cases) {
        // The existence check looks only in the case's own set, so no file system is touched.
        const auto exists = [&](const std::wstring& p) { return c.existing.count(p) > 0; };
        EXPECT_EQ(MakeUniqueTargetPath(c.root, c.name, exists), c.expected) << c.expected;
    }
}

// The position is the index of the first separator: in "Space/Docs/Sub" it is 5, and the folder is
// the text from there on. Without a separator the folder is empty and the position is -1.
TEST(UploadTarget, CloudFolderFromTheFirstSeparatorOn) {
    int position = 0;
    EXPECT_EQ(CloudFolderFromRelativePath(L"Space/Docs/Sub", &position), L"/Docs/Sub");
    EXPECT_EQ(position, 5);
    EXPECT_EQ(CloudFolderFromRelativePath(L"Space", &position), L"");
    EXPECT_EQ(position, -1);
    EXPECT_EQ(CloudFolderFromRelativePath(L"", &position), L"");
    EXPECT_EQ(position, -1);
}

// Sizes use the size text: 1536 bytes gives "1.50K" and 10 × 2^30 gives "10.00G". The member
// counts 3 and 10 are both shown plus one, as 4/11.
TEST(QuotaText, MembersShownPlusOne) {
    stQuota quota;
    quota.storageUsed = 1536;
    quota.storageQuota = 10LL * 1073741824;
    quota.currentMembers = 3;
    quota.memberQuota = 10;
    EXPECT_EQ(FormatQuotaText(quota), L"空间容量： 1.50K/10.00G  成员: 4/11");
}

TEST(ChildOrder, FoldersFirstThenByCodeUnitsGoneLast) {
    std::vector<ChildSortKey> keys = {
        {true, false, u"b.txt"}, {false, true, u"gone"}, {true, true, u"Zeta"},
        {true, false, u"B.txt"}, {true, true, u"alpha"}, {true, false, u"中文.doc"},
    };
    // Entries whose first flag is false go last, even one whose second flag is set. Of the rest,
    // the second flag comes first. Names compare by UTF-16 code units: "Zeta" (0x5A) comes before
    // "alpha" (0x61), "B" before "b", and CJK after ASCII.
    std::stable_sort(keys.begin(), keys.end(), ChildComesBefore);
    std::vector<std::u16string> names;
    for (const auto& k : keys) names.push_back(k.name);
    EXPECT_EQ(names, (std::vector<std::u16string>{u"Zeta", u"alpha", u"B.txt", u"b.txt",
                                                  u"中文.doc", u"gone"}));
}
