// The pending-change table: how changes merge per path, the rename rule, and the settling
// pass with its three log forms.

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "platform/text.h"
#include "watch/kivo_change_handler.h"

namespace {

namespace fs = std::filesystem;
using kivo::watch::CKivoChangeHandler;
using kivo::watch::PendingEntry;

// A handler on a tick that the test moves, logging into a vector.
struct Fixture {
    uint32_t tick = 1000;
    std::vector<std::wstring> log;
    CKivoChangeHandler handler{[this] { return tick; },
                               [this](const std::wstring& line) { log.push_back(line); }};

    std::map<std::wstring, PendingEntry> Table() const { return handler.GetPendingChanges(); }
    void Settle(uint32_t advance) {
        tick += advance;
        handler.SettlePendingChanges();
    }
};

class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/kivo-watch-test.XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::wstring Wide(const std::string& name = {}) const {
        return kivo::platform::Utf8ToWide(name.empty() ? path_ : path_ + "/" + name);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

TEST(ChangeHandler, ChangesMergePerPath) {
    struct Step {
        char kind;  // a added, r removed, m modified
        const wchar_t* path;
        uint32_t advance;
    };
    const struct Case {
        const char* name;
        std::vector<Step> steps;
        int flags;  // expected entry of /w/a, 0 for none
        uint32_t lastTick;
    } cases[] = {
        {"added then removed leaves nothing", {{'a', L"/w/a", 0}, {'r', L"/w/a", 5}}, 0, 0},
        {"removed without an entry files flag 2", {{'r', L"/w/a", 0}}, 2, 1000},
        {"a second addition changes nothing", {{'a', L"/w/a", 0}, {'a', L"/w/a", 7}}, 1, 1000},
        {"a modification adds its flag and time",
         {{'a', L"/w/a", 0}, {'m', L"/w/a", 30}, {'m', L"/w/a", 40}},
         1 | 4,
         1070},
        {"an addition after a modification keeps the time",
         {{'m', L"/w/a", 0}, {'a', L"/w/a", 9}},
         4,
         1000},
        {"a removal drops whatever was there", {{'m', L"/w/a", 0}, {'r', L"/w/a", 3}}, 0, 0},
    };
    for (const Case& c : cases) {
        Fixture f;
        for (const Step& s : c.steps) {
            f.tick += s.advance;
            if (s.kind == 'a') f.handler.OnFileAdded(s.path);
            if (s.kind == 'r') f.handler.OnFileRemoved(s.path);
            if (s.kind == 'm') f.handler.OnFileModified(s.path);
        }
        const auto table = f.Table();
        if (c.flags == 0) {
            EXPECT_TRUE(table.empty()) << c.name;
            continue;
        }
        ASSERT_EQ(table.size(), 1u) << c.name;
        const PendingEntry& e = table.at(L"/w/a");
        EXPECT_EQ(e.path, L"/w/a") << c.name;
        EXPECT_EQ(e.flags, c.flags) << c.name;
        EXPECT_EQ(e.lastTick, c.lastTick) << c.name;
        EXPECT_TRUE(e.newPath.empty()) << c.name;
    }
}

TEST(ChangeHandler, NameChangesAreLookedUpUnderTheNewNameAndFiledUnderTheOld) {
    {  // no entry under the new name: a new entry under the old name
        Fixture f;
        f.handler.OnFileRenamed(L"/w/old", L"/w/new");
        const auto table = f.Table();
        ASSERT_EQ(table.size(), 1u);
        const PendingEntry& e = table.at(L"/w/old");
        EXPECT_EQ(e.path, L"/w/old");
        EXPECT_EQ(e.flags, 8);
        EXPECT_EQ(e.newPath, L"/w/new");
    }
    {  // an entry already filed under the old name stays as it was
        Fixture f;
        f.handler.OnFileAdded(L"/w/old");
        f.tick += 500;
        f.handler.OnFileRenamed(L"/w/old", L"/w/new");
        const auto table = f.Table();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table.at(L"/w/old").flags, 1);
        EXPECT_EQ(table.at(L"/w/old").lastTick, 1000u);
        EXPECT_TRUE(table.at(L"/w/old").newPath.empty());
    }
    {  // an entry under the new name without a new name of its own: replaced, new name kept
        Fixture f;
        f.handler.OnFileAdded(L"/w/b");
        f.tick += 500;
        f.handler.OnFileRenamed(L"/w/a", L"/w/b");
        const auto table = f.Table();
        ASSERT_EQ(table.size(), 1u);
        const PendingEntry& e = table.at(L"/w/a");
        EXPECT_EQ(e.flags, 8);
        EXPECT_EQ(e.newPath, L"/w/b");
        EXPECT_EQ(e.lastTick, 1500u);
    }
    {  // an entry under the new name that is itself a rename passes its new name on
        Fixture f;
        f.handler.OnFileRenamed(L"/w/b", L"/w/c");  // filed under /w/b
        f.handler.OnFileRenamed(L"/w/a", L"/w/b");  // finds /w/b, files /w/a -> /w/c
        const auto table = f.Table();
        ASSERT_EQ(table.size(), 1u);
        EXPECT_EQ(table.at(L"/w/a").newPath, L"/w/c");
        EXPECT_EQ(table.at(L"/w/a").flags, 8);
    }
}

TEST(ChangeHandler, SettlingLogsEachFormOnceAMinuteHasPassed) {
    TempFolder folder;
    fs::create_directory(folder.Path() + "/sub");
    std::ofstream(folder.Path() + "/file.txt") << "x";
    Fixture f;
    f.handler.OnFileAdded(folder.Wide("sub"));
    f.handler.OnFileAdded(folder.Wide("file.txt"));
    f.handler.OnFileRenamed(L"/w/old", L"/w/new");
    f.handler.OnFileRemoved(L"/w/gone");

    f.Settle(CKivoChangeHandler::kSettleMs - 1);
    EXPECT_TRUE(f.log.empty());
    EXPECT_EQ(f.Table().size(), 4u);

    f.Settle(1);
    EXPECT_TRUE(f.Table().empty());
    // Map order: the folder's paths, then /w/gone (no line), then /w/old.
    const std::vector<std::wstring> expected = {
        L"upload file:" + folder.Wide("file.txt"),
        L"create dir:" + folder.Wide("sub"),
        L"/w/new to /w/old",
    };
    EXPECT_EQ(f.log, expected);
}

TEST(ChangeHandler, AFileWrittenContinuouslyNeverSettles) {
    Fixture f;
    f.handler.OnFileAdded(L"/w/growing.log");
    for (int minute = 0; minute < 5; ++minute) {
        f.tick += CKivoChangeHandler::kSettleMs - 1;
        f.handler.OnFileModified(L"/w/growing.log");
        f.Settle(1);
        ASSERT_EQ(f.Table().size(), 1u);
    }
    EXPECT_TRUE(f.log.empty());
    f.Settle(CKivoChangeHandler::kSettleMs);
    EXPECT_EQ(f.log, std::vector<std::wstring>{L"upload file:/w/growing.log"});
}

TEST(ChangeHandler, AFolderIsNeverModifiedButItsCreationIsReported) {
    TempFolder folder;
    Fixture f;
    f.handler.OnFileModified(folder.Wide());
    EXPECT_TRUE(f.Table().empty());

    f.handler.OnFileAdded(folder.Wide());
    f.tick += 10;
    f.handler.OnFileModified(folder.Wide());  // still no flag 4, no new time
    ASSERT_EQ(f.Table().at(folder.Wide()).flags, 1);
    EXPECT_EQ(f.Table().at(folder.Wide()).lastTick, 1000u);
    f.Settle(CKivoChangeHandler::kSettleMs);
    EXPECT_EQ(f.log, std::vector<std::wstring>{L"create dir:" + folder.Wide()});
}

TEST(ChangeHandler, AgesAreUnsignedTickDifferencesAcrossTheWrap) {
    Fixture f;
    f.tick = 0xFFFFFFFFu - 100;
    f.handler.OnFileAdded(L"/w/a");
    f.Settle(CKivoChangeHandler::kSettleMs - 1);  // wraps past zero, one short
    EXPECT_EQ(f.Table().size(), 1u);
    f.Settle(1);
    EXPECT_TRUE(f.Table().empty());
    EXPECT_EQ(f.log.size(), 1u);
}

}  // namespace
