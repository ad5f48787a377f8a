/*
 * Checks the icon and preview lookups against fixed expectations: file names go through extension
 * extraction and icon lookup together, the icon table's shape is checked directly, and preview
 * positions are checked across several casings.
 */
#include <gtest/gtest.h>

#include <set>

#include "present/file_types.h"

using namespace kivo::present;

TEST(FileTypes, IconIndexOfAFileNameFoldsCaseAndFallsBackToUnknown) {
    const struct {
        const wchar_t* name;
        bool downloaded;
        int index;
    } cases[] = {
        {L"photo.JPG", false, 12},
        {L"photo.jpeg", false, 12},
        {L"archive.tar", false, 30},
        {L"report.docx", true, 41},
        {L"Model.RVT", true, 39},
        {L"backup.tar.7Z", false, 25},  // only the last extension counts
        {L"README", false, 30},         // no extension
        {L"trailing.", true, 62},       // an empty extension is unknown too
        {L"图纸.dwg", false, 17},
        {L"x.qeul", false, 29},
    };
    // Extraction and lookup are chained, so "Model.RVT" gives "RVT", folds to "rvt" at 7, and
    // downloaded adds 32 for 39.
    for (const auto& c : cases)
        EXPECT_EQ(GetFileIconIndex(GetFileExtension(c.name), c.downloaded), c.index) << c.name;
    EXPECT_EQ(GetFileIconIndex(L"norfolder", false), kFolderIconIndex);
    // Folding makes "NorFolder" find 31, and downloaded gives 63, the last icon of the strip.
    EXPECT_EQ(GetFileIconIndex(L"NorFolder", true), 63);
}

TEST(FileTypes, IconTableHas36LowerCaseEntriesWithinTheFirst32Icons) {
    const auto& table = FileIconTable();
    EXPECT_EQ(table.size(), 36u);
    std::set<int> used;
    for (const auto& [extension, index] : table) {
        // Keys must be lower case because lookup lowers only the query, never the stored key.
        for (wchar_t c : extension) EXPECT_FALSE(c >= L'A' && c <= L'Z') << extension;
        EXPECT_GE(index, 0);
        EXPECT_LT(index, kDownloadedIconOffset);
        used.insert(index);
    }
    // Every icon of the strip's first half is named by some extension.
    EXPECT_EQ(used.size(), 32u);
}

TEST(FileTypes, PreviewableExtensionsAreFoundWithoutRegardToCase) {
    EXPECT_EQ(PreviewableExtensions().size(), 60u);
    const struct {
        const wchar_t* extension;
        int position;
    } cases[] = {
        {L"doc", 0},      {L"DOC", 0},         {L"CATPart", 37}, {L"catpart", 37}, {L"CATPART", 37},
        {L"cAtPaRt", 37}, {L"CATProduct", 38}, {L"skp", 59},     {L"g", 51},       {L"tyk10", 21},
        {L"tyk", -1},     {L"docx ", -1},      {L"", -1},        {L"jpeg", -1},    {L"catpar", -1},
    };
    // "docx " fails because nothing is trimmed, and "tyk" fails because only "tyk10" is listed.
    for (const auto& c : cases) {
        EXPECT_EQ(PreviewableExtensionPosition(c.extension), c.position) << c.extension;
        EXPECT_EQ(IsPreviewableExtension(c.extension), c.position >= 0) << c.extension;
    }
    // Only the text after the last dot, "CATPart", is looked up, at position 37.
    EXPECT_TRUE(IsPreviewableExtension(GetFileExtension(L"Part.12.CATPart")));
}
