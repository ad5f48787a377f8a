// Folder downloads through the real engine: level by level, every name one local component.
#include <platform/text.h>

#include <filesystem>
#include <fstream>
#include <iterator>
#include <set>

#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;
using kivo::platform::Utf8ToWide;
namespace fs = std::filesystem;

std::string ReadFile(const fs::path& path) {
    std::ifstream in(path, std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// Every entry below `base`, as paths relative to it.
std::set<std::string> Tree(const fs::path& base) {
    std::set<std::string> entries;
    for (const auto& e : fs::recursive_directory_iterator(base)) {
        entries.insert(fs::relative(e.path(), base).string() + (e.is_directory() ? "/" : ""));
    }
    return entries;
}

class FolderDownloadTest : public CallerTest {
protected:
    // Downloads the folder into base/one/two/D and waits for `tasks` finished downloads.
    fs::path Download(const std::string& ws, const std::string& folderId, size_t tasks) {
        base_ = NewLocalDir("download");
        fs::path target = base_ / "one" / "two" / "D";
        fs::create_directories(target);
        EXPECT_EQ(Caller().RequestFolderDownload(ws, folderId, Utf8ToWide(target.string())), 0u);
        // The transfer list's snapshot of a task's last notification precedes its
        // WM_TRANSFER_STATE, so the snapshots are complete once the posts say so.
        EXPECT_TRUE(Posts().WaitUntil([&] {
            size_t done = 0;
            for (const auto& item : Items()) done += item.state == 2 && item.taskType == 1 ? 1 : 0;
            return done >= tasks && Posts().CountLocked(WM_TRANSFER_STATE) >= tasks;
        }));
        EXPECT_EQ(Posts().Count(WM_DOWNLOADS_DONE), tasks);
        return target;
    }
    fs::path base_;
};

TEST_F(FolderDownloadTest, WritesTheWholeTreeLevelByLevel) {
    std::string ws = NewLoadedWorkspace("tree");
    std::string big(300 * 1024, 'b');
    for (size_t i = 0; i < big.size(); i += 7) big[i] = static_cast<char>('a' + i % 26);
    std::string x = PutFile(ws, "D", "x.txt", "xx");
    PutFile(ws, "D/Sub", "y.bin", big);
    PutFile(ws, "D/Sub/Deeper", "z.txt", "");
    MakeFolder(ws, "D", "EmptyDir");
    std::string folder = MetaId(ws, "D");

    fs::path target = Download(ws, folder, 6);
    EXPECT_EQ(Tree(base_ / "one" / "two"),
              (std::set<std::string>{"D/", "D/x.txt", "D/Sub/", "D/Sub/y.bin", "D/Sub/Deeper/",
                                     "D/Sub/Deeper/z.txt", "D/EmptyDir/"}));
    EXPECT_EQ(ReadFile(target / "x.txt"), "xx");
    EXPECT_EQ(ReadFile(target / "Sub" / "y.bin"), big);
    EXPECT_EQ(ReadFile(target / "Sub" / "Deeper" / "z.txt"), "");

    // One listing per folder, each recorded as a usage activity.
    EXPECT_EQ(Activities().size(), 4u);
    // The children are in the model, marked downloaded where they were written.
    NodeState node = Node(ws, x);
    EXPECT_TRUE(node.downFinished);
    EXPECT_EQ(node.localPath, Utf8ToWide((target / "x.txt").string()));
    auto finished = Caller().FinishedDownloadQueue().TakeAll();
    ASSERT_EQ(finished.size(), 6u);
    for (const auto& record : finished) EXPECT_EQ(record->workspaceId, ws);
    // Every notification reached the transfer list and the main window.
    EXPECT_GE(Posts().Count(WM_TRANSFER_STATE), 6u);
    size_t done = 0;
    for (const auto& item : Items()) done += item.state == 2 && item.taskType == 1 ? 1 : 0;
    EXPECT_EQ(done, 6u);
}

TEST_F(FolderDownloadTest, UnsafeServerNamesStayInsideTheChosenFolder) {
    std::string ws = NewLoadedWorkspace("unsafe");
    std::string longName;
    for (int i = 0; i < 146; ++i) longName += "\xC3\xA9";  // é, two bytes each
    longName += ".txt";                                    // 296 bytes in all
    struct Forced {
        std::string folder, name, forced;
    } forced[] = {
        {"U", "f1", "../../x"}, {"U", "f2", "a/b"},       {"U", "f3", ".."},
        {"U", "f4", longName},  {"U/G", "f5", "../evil"},
    };
    for (const auto& f : forced) {
        std::string id = PutFile(ws, f.folder, f.name, f.forced);
        Service().ForceName(ws, id, f.forced);
    }
    Service().ForceName(ws, MetaId(ws, "U/G"), "");
    std::string folder = MetaId(ws, "U");

    fs::path target = Download(ws, folder, 6);
    std::string truncated;
    for (int i = 0; i < 125; ++i) truncated += "\xC3\xA9";
    truncated += ".txt";
    EXPECT_EQ(Tree(base_),
              (std::set<std::string>{"one/", "one/two/", "one/two/D/", "one/two/D/.._.._x",
                                     "one/two/D/a_b", "one/two/D/__", "one/two/D/" + truncated,
                                     "one/two/D/_/", "one/two/D/_/.._evil"}));
    EXPECT_EQ(ReadFile(target / ".._.._x"), "../../x");
    EXPECT_EQ(ReadFile(target / "_" / ".._evil"), "../evil");
    EXPECT_EQ(ReadFile(target / truncated), longName);
}

}  // namespace
}  // namespace kivo::caller::test
