// The inotify watcher on a temporary folder: what reaches the handler, the stop operations,
// and a handler that goes away while it is still watched.

#include <gtest/gtest.h>
#include <sys/stat.h>

#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <mutex>
#include <string>
#include <vector>

#include "platform/text.h"
#include "watch/directory_change_watcher.h"
#include "watch/kivo_change_handler.h"

namespace {

namespace fs = std::filesystem;
using kivo::platform::Utf8ToWide;
using kivo::watch::CDirectoryChangeHandler;
using kivo::watch::CDirectoryChangeWatcher;
using kivo::watch::CKivoChangeHandler;

// Creates a unique folder under /tmp with mkdtemp and removes it, with everything inside, on
// destruction, ignoring errors. Wide gives the watcher's wide-string form of the folder or of a
// name inside it.
class TempFolder {
public:
    TempFolder() {
        char pattern[] = "/tmp/kivo-watcher-test.XXXXXX";
        path_ = ::mkdtemp(pattern);
    }
    ~TempFolder() {
        std::error_code ec;
        fs::remove_all(path_, ec);
    }
    std::string operator/(const std::string& name) const { return path_ + "/" + name; }
    std::wstring Wide(const std::string& name = {}) const {
        return Utf8ToWide(name.empty() ? path_ : path_ + "/" + name);
    }
    const std::string& Path() const { return path_; }

private:
    std::string path_;
};

// Keeps every notification as a line ("added <path>", "renamed <old> -> <new>", ...).
class RecordingHandler : public CDirectoryChangeHandler {
public:
    // Detaches while the derived members still exist, so the watcher's thread cannot call Add on a
    // half-destroyed handler.
    ~RecordingHandler() override { DetachFromWatcher(); }

    void OnFileAdded(const std::wstring& path) override { Add(L"added " + path); }
    void OnFileRemoved(const std::wstring& path) override { Add(L"removed " + path); }
    void OnFileModified(const std::wstring& path) override { Add(L"modified " + path); }
    void OnFileRenamed(const std::wstring& from, const std::wstring& to) override {
        Add(L"renamed " + from + L" -> " + to);
    }
    void OnWatchStopped(const std::wstring& folder) override { Add(L"stopped " + folder); }

    // Waits (generously) until `line` has arrived.
    bool WaitFor(const std::wstring& line) {
        std::unique_lock lock(mutex_);
        // The predicate is checked under mutex_ and again after each notify_all from Add. False
        // means the line did not arrive within 20 seconds.
        return changed_.wait_for(lock, std::chrono::seconds(20), [&] { return Has(line); });
    }
    bool Seen(const std::wstring& line) {
        std::lock_guard guard(mutex_);
        return Has(line);
    }
    std::vector<std::wstring> Lines() {
        std::lock_guard guard(mutex_);
        return lines_;
    }

private:
    bool Has(const std::wstring& line) const {
        for (const auto& l : lines_)
            if (l == line) return true;
        return false;
    }
    // Runs on the watcher's thread. Notifying under the lock wakes any WaitFor in the test thread.
    void Add(std::wstring line) {
        std::lock_guard guard(mutex_);
        lines_.push_back(std::move(line));
        changed_.notify_all();
    }

    std::mutex mutex_;
    std::condition_variable changed_;
    std::vector<std::wstring> lines_;
};

TEST(DirectoryWatcher, StoppingAWatcherThatNeverStartedReturnsAtOnce) {
    CDirectoryChangeWatcher watcher;
    RecordingHandler handler;
    // With nothing watched, each stop operation reports false and the count stays at zero.
    EXPECT_FALSE(watcher.UnwatchAllDirectories());
    EXPECT_FALSE(watcher.UnwatchDirectory(L"/tmp"));
    EXPECT_FALSE(watcher.UnwatchDirectory(L""));
    EXPECT_FALSE(watcher.UnwatchDirectory(&handler));
    EXPECT_EQ(watcher.NumWatchedDirectories(), 0);
}

TEST(DirectoryWatcher, RefusesWhatIsNoFolder) {
    TempFolder folder;
    std::ofstream(folder / "file") << "x";
    CDirectoryChangeWatcher watcher;
    RecordingHandler handler;
    // Each refusal returns an errno value: ENOENT for a missing path, ENOTDIR for a file, and
    // EINVAL for an empty path or a null handler.
    EXPECT_EQ(watcher.WatchDirectory(folder.Wide("missing"), &handler), ENOENT);
    EXPECT_EQ(watcher.WatchDirectory(folder.Wide("file"), &handler), ENOTDIR);
    EXPECT_EQ(watcher.WatchDirectory(L"", &handler), EINVAL);
    EXPECT_EQ(watcher.WatchDirectory(folder.Wide(), nullptr), EINVAL);
    EXPECT_EQ(handler.GetWatchCount(), 0);
    EXPECT_FALSE(watcher.UnwatchAllDirectories());  // no thread was started for them
}

TEST(DirectoryWatcher, ReportsChangesOfTheWholeTreeWithFullPaths) {
    TempFolder folder;
    fs::create_directory(folder / "old");
    std::ofstream(folder / "old/inside.txt") << "x";
    CDirectoryChangeWatcher watcher;
    RecordingHandler handler;
    // The trailing slash is dropped: the handler's directory name equals the folder without it.
    ASSERT_EQ(watcher.WatchDirectory(folder.Wide() + L"/", &handler), 0);
    EXPECT_EQ(handler.GetWatchCount(), 1);
    EXPECT_EQ(handler.GetDirectoryName(), folder.Wide());

    std::ofstream(folder / "a.txt") << "hello";
    // Creating the file and writing to it arrive as two notifications, added and then modified.
    ASSERT_TRUE(handler.WaitFor(L"added " + folder.Wide("a.txt")));
    ASSERT_TRUE(handler.WaitFor(L"modified " + folder.Wide("a.txt")));

    // A move inside the tree arrives as one rename carrying both full paths, not as a removal and
    // an addition.
    fs::rename(folder / "a.txt", folder / "b.txt");
    ASSERT_TRUE(
        handler.WaitFor(L"renamed " + folder.Wide("a.txt") + L" -> " + folder.Wide("b.txt")));

    // A folder that existed at the start is watched, and follows its own rename.
    fs::rename(folder / "old", folder / "new");
    ASSERT_TRUE(handler.WaitFor(L"renamed " + folder.Wide("old") + L" -> " + folder.Wide("new")));
    // The modification is reported under the new name, so the moved folder's watch now maps to its
    // new path.
    std::ofstream(folder / "new/inside.txt", std::ios::app) << "y";
    ASSERT_TRUE(handler.WaitFor(L"modified " + folder.Wide("new/inside.txt")));

    // A folder created later is watched too, and what was put in it at once is reported.
    fs::create_directories(folder / "made/deep");
    std::ofstream(folder / "made/deep/c.txt") << "c";
    ASSERT_TRUE(handler.WaitFor(L"added " + folder.Wide("made/deep/c.txt")));

    fs::remove(folder / "b.txt");
    ASSERT_TRUE(handler.WaitFor(L"removed " + folder.Wide("b.txt")));

    // Moving out of the tree is a removal; the folder's watch goes with it.
    TempFolder outside;
    // Once moved out, the folder is reported as one removal, and writes below its new place must
    // no longer arrive.
    fs::rename(folder / "made", outside / "made");
    ASSERT_TRUE(handler.WaitFor(L"removed " + folder.Wide("made")));
    std::ofstream(outside / "made/deep/ignored.txt") << "z";
    // The marker is written after ignored.txt, so once it has arrived, any event for ignored.txt
    // would already have been delivered.
    std::ofstream(folder / "last.txt") << "z";  // a marker: everything before it was read
    ASSERT_TRUE(handler.WaitFor(L"added " + folder.Wide("last.txt")));
    for (const auto& line : handler.Lines())
        EXPECT_EQ(line.find(L"ignored.txt"), std::wstring::npos);

    // Returns true because a watch was stopped. The handler hears OnWatchStopped for its folder,
    // and its watch count drops to zero.
    EXPECT_TRUE(watcher.UnwatchAllDirectories());
    EXPECT_TRUE(handler.Seen(L"stopped " + folder.Wide()));
    EXPECT_EQ(handler.GetWatchCount(), 0);
}

TEST(DirectoryWatcher, StopsOneFolderIgnoringCaseOrEveryFolderOfAHandler) {
    TempFolder one;
    TempFolder two;
    fs::create_directory(one / "Docs");
    fs::create_directory(two / "Docs");
    CDirectoryChangeWatcher watcher;
    RecordingHandler first;
    RecordingHandler second;
    ASSERT_EQ(watcher.WatchDirectory(one.Wide("Docs"), &first), 0);
    ASSERT_EQ(watcher.WatchDirectory(two.Wide("Docs"), &first), 0);
    ASSERT_EQ(watcher.WatchDirectory(two.Wide(), &second), 0);
    EXPECT_EQ(first.GetWatchCount(), 2);
    EXPECT_EQ(watcher.NumWatchedDirectories(), 3);

    std::wstring upper = one.Wide("DOCS");
    // This path differs from the watched one only in letter case and still matches. The second
    // call finds nothing left to stop.
    EXPECT_TRUE(watcher.UnwatchDirectory(upper));
    EXPECT_TRUE(first.Seen(L"stopped " + one.Wide("Docs")));
    EXPECT_FALSE(watcher.UnwatchDirectory(upper));  // already gone
    EXPECT_EQ(first.GetWatchCount(), 1);

    // Stopping by handler removes every remaining watch of first, leaving only second's watch of
    // two's root.
    EXPECT_TRUE(watcher.UnwatchDirectory(&first));
    EXPECT_EQ(first.GetWatchCount(), 0);
    EXPECT_FALSE(watcher.UnwatchDirectory(&first));
    EXPECT_EQ(watcher.NumWatchedDirectories(), 1);

    // The stopped folders report nothing more; the other watch still runs.
    std::ofstream(two / "Docs/x.txt") << "x";
    ASSERT_TRUE(second.WaitFor(L"added " + two.Wide("Docs/x.txt")));
    // rfind at position 0 is a prefix test: first may have heard only stop notifications, even
    // though two/Docs lies inside second's tree.
    for (const auto& line : first.Lines()) EXPECT_EQ(line.rfind(L"stopped ", 0), 0u);
}

TEST(DirectoryWatcher, AHandlerThatGoesAwayDetachesItself) {
    TempFolder folder;
    CDirectoryChangeWatcher watcher;
    RecordingHandler survivor;
    ASSERT_EQ(watcher.WatchDirectory(folder.Wide(), &survivor), 0);
    {
        RecordingHandler shortLived;
        // Two handlers watch the same folder. The inner one's destructor detaches it at the end of
        // the block, which the count of 1 below confirms.
        ASSERT_EQ(watcher.WatchDirectory(folder.Wide(), &shortLived), 0);
        std::ofstream(folder / "during.txt") << "x";
        ASSERT_TRUE(shortLived.WaitFor(L"added " + folder.Wide("during.txt")));
    }
    EXPECT_EQ(watcher.NumWatchedDirectories(), 1);
    // Changes keep flowing to the handler that is still there (and none to the one gone,
    // which the address sanitizer would catch).
    std::ofstream(folder / "after.txt") << "x";
    ASSERT_TRUE(survivor.WaitFor(L"added " + folder.Wide("after.txt")));
}

// The auto-backup handler that also says which notifications it has taken in.
class ObservedKivoHandler : public CKivoChangeHandler {
public:
    using CKivoChangeHandler::CKivoChangeHandler;
    // Detaches before seen is destroyed, since each forwarded notification also reaches seen.
    ~ObservedKivoHandler() override { DetachFromWatcher(); }
    // Feeds the pending table first, then the recording handler the test can wait on, because the
    // table itself offers no way to wait.
    void OnFileAdded(const std::wstring& path) override {
        CKivoChangeHandler::OnFileAdded(path);
        seen.OnFileAdded(path);
    }
    void OnFileRemoved(const std::wstring& path) override {
        CKivoChangeHandler::OnFileRemoved(path);
        seen.OnFileRemoved(path);
    }
    RecordingHandler seen;
};

TEST(DirectoryWatcher, FeedsThePendingTableThatSettlesIntoTheLog) {
    TempFolder folder;
    // The tick stays at 5000 while events arrive, so no entry can settle until the test advances
    // it.
    uint32_t tick = 5000;
    std::mutex logLock;
    std::vector<std::wstring> log;
    CDirectoryChangeWatcher watcher;
    ObservedKivoHandler handler([&] { return tick; },
                                [&](const std::wstring& line) {
                                    std::lock_guard guard(logLock);
                                    log.push_back(line);
                                });
    RecordingHandler& marker = handler.seen;
    ASSERT_EQ(watcher.WatchDirectory(folder.Wide(), &handler), 0);

    fs::create_directory(folder / "photos");
    std::ofstream(folder / "photos/p1.jpg") << "jpeg";
    std::ofstream(folder / "temp.txt") << "t";
    fs::remove(folder / "temp.txt");
    ASSERT_TRUE(marker.WaitFor(L"removed " + folder.Wide("temp.txt")));
    ASSERT_TRUE(marker.WaitFor(L"added " + folder.Wide("photos/p1.jpg")));

    const auto table = handler.GetPendingChanges();
    // temp.txt was added and then removed, so nothing is filed for it. photos carries only flag 1
    // because a folder's modifications are not recorded.
    EXPECT_EQ(table.count(folder.Wide("temp.txt")), 0u);
    ASSERT_EQ(table.count(folder.Wide("photos")), 1u);
    EXPECT_EQ(table.at(folder.Wide("photos")).flags, 1);
    ASSERT_EQ(table.count(folder.Wide("photos/p1.jpg")), 1u);

    watcher.UnwatchAllDirectories();  // nothing moves the table any more
    // Advancing by exactly kSettleMs makes every entry filed at 5000 old enough, since an entry is
    // kept only while its age is below kSettleMs.
    tick += CKivoChangeHandler::kSettleMs;
    handler.SettlePendingChanges();
    EXPECT_TRUE(handler.GetPendingChanges().empty());
    std::lock_guard guard(logLock);
    // Map order puts photos before photos/p1.jpg. The folder is still on disk when settling runs,
    // so it logs as create dir.
    const std::vector<std::wstring> expected = {
        L"create dir:" + folder.Wide("photos"),
        L"upload file:" + folder.Wide("photos/p1.jpg"),
    };
    EXPECT_EQ(log, expected);
}

}  // namespace
