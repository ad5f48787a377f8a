// The engine through its public interface only, against kivo-devservice and its fault
// injection: queueing, downloads, uploads, history, stopping. Each test starts the engine in
// a fresh data folder.
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <random>

#include "devservice_fixture.h"
#include "test_util.h"

using namespace zul_test;
namespace UD = CLOUD_DOC_UD;

namespace {

DevService* g_service = nullptr;
std::string g_ws, g_token;

std::string RandomBytes(size_t n, unsigned seed) {
    std::string s(n, '\0');
    std::mt19937 rng(seed);
    for (size_t i = 0; i < n; i += 4) {
        uint32_t v = rng();
        std::memcpy(&s[i], &v, std::min<size_t>(4, n - i));
    }
    return s;
}

class TransferService : public ::testing::Test {
protected:
    void SetUp() override {
        ASSERT_NE(g_service, nullptr);
        g_service->ClearFaults();
        Recorder::Get().Clear();
        ASSERT_EQ(UD::Initialize(data_.wpath().c_str(), W(g_service->host()).c_str()), 1);
        UD::SetAccessToken(W(g_token).c_str());
        UD::SetCloudDocTaskCallBack(&Recorder::Callback);
    }
    void TearDown() override {
        UD::Uninitialize();  // nothing of this test runs on into the next
        g_service->ClearFaults();
    }

    // Queues a download and returns its id (the id of the state-0 notification).
    int Download(const std::string& local, const std::string& fileId, int64_t size, int rev = 1) {
        size_t before = Recorder::Get().Notes().size();
        EXPECT_EQ(UD::DownloadFileById(W(local).c_str(), W(g_ws).c_str(), W(fileId).c_str(), size, rev, 0), 0);
        return NewId(before);
    }
    int Upload(const std::string& local, const std::string& cloudFolder) {
        size_t before = Recorder::Get().Notes().size();
        EXPECT_EQ(UD::UploadFileByFolderPath(W(local).c_str(), W(g_ws).c_str(), W(cloudFolder).c_str()), 0);
        return NewId(before);
    }
    int NewId(size_t before) {
        int id = -1;
        Recorder::Get().WaitFor([&](const std::vector<Note>& n) {
            for (size_t i = before; i < n.size(); ++i)
                if (n[i].state == 0) {
                    id = n[i].id;
                    return true;
                }
            return false;
        });
        return id;
    }
    std::vector<Row> History() { return ReadDoneRows(data_ / "udrecords.dat"); }

    TempDir data_;
    TempDir files_;
};

}  // namespace

TEST_F(TransferService, DownloadReportsOneProgressPerBlockAndAccepts206) {
    std::string content = RandomBytes(2 * 1024 * 1024 + 512 * 1024, 1);
    nlohmann::json meta = g_service->PutFile(g_ws, g_token, "Docs", "two-and-a-half.bin", content);
    std::string id = meta["id"].get<std::string>();
    int rev = meta["revisionNumber"].get<int>();
    // The service answers a ranged GET with 206.
    HttpAnswer probe = g_service->Request("GET", "/workspace/" + g_ws + "/file/id/" + id + "?content&rev=1", "", g_token);
    ASSERT_TRUE(probe.status == 200 || probe.status == 206);

    std::string target = files_ / "two-and-a-half.bin";
    int task = Download(target, id, content.size(), rev);
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 2);
    std::vector<Note> notes = Recorder::Get().For(task);
    std::vector<std::pair<int, int64_t>> seen;
    for (const Note& n : notes) seen.emplace_back(n.state, n.done);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int64_t>>{
                        {0, 0}, {1, 0}, {1, 1 << 20}, {1, 2 << 20}, {1, (2 << 20) + (512 << 10)},
                        {2, (2 << 20) + (512 << 10)}}));
    EXPECT_EQ(notes.back().fileId, W(id));
    EXPECT_EQ(notes.back().name, L"two-and-a-half.bin");
    EXPECT_EQ(notes.back().folder, W(files_.path() + "/"));
    EXPECT_TRUE(ReadWhole(target) == content);
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"two-and-a-half.bin"});
    std::vector<Row> rows = History();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].id, task);
    EXPECT_EQ(rows[0].type, 1);
    EXPECT_EQ(rows[0].cloudInfo, id);
    EXPECT_EQ(rows[0].revision, rev);
    EXPECT_EQ(rows[0].localPath, target);
    std::list<UD::CloudDocDoneTaskInfo> history;
    EXPECT_EQ(UD::LoadHistoryDoneTasks(history), 1);
    ASSERT_EQ(history.size(), 1u);
    EXPECT_EQ(history.front().taskId, task);
}

TEST_F(TransferService, ExistingFileIsReplacedOnlyWhenTheDownloadSucceeds) {
    std::string content = RandomBytes(300000, 2);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "r.bin", content)["id"];
    std::string target = files_ / "r.bin";
    WriteFile(target, "older and longer content than nothing");
    ASSERT_EQ(Recorder::Get().WaitFinal(Download(target, id, content.size())), 2);
    EXPECT_TRUE(ReadWhole(target) == content);
}

TEST_F(TransferService, ZeroByteAndFolderDownloads) {
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "empty.txt", "")["id"];
    std::string target = files_ / "empty.txt";
    int task = Download(target, id, 0);
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 2);
    EXPECT_EQ(Recorder::Get().For(task).size(), 2u);  // 0 and 2, no state 1
    EXPECT_EQ(ReadWhole(target), "");

    size_t before = Recorder::Get().Notes().size();
    ASSERT_EQ(UD::DownloadFileById(W(files_ / "Folder").c_str(), W(g_ws).c_str(), L"folder-id", 0, 1, 1), 0);
    EXPECT_TRUE(std::filesystem::is_directory(files_ / "Folder"));
    int folderTask = NewId(before);
    ASSERT_EQ(Recorder::Get().WaitFinal(folderTask), 2);
    EXPECT_EQ(Recorder::Get().For(folderTask).size(), 2u);
    EXPECT_EQ(History().size(), 2u);
}

TEST_F(TransferService, NotFoundIsErrorCode404AndLeavesNoFile) {
    std::string target = files_ / "missing.bin";
    int task = Download(target, "no-such-file-id", 4096);
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    EXPECT_EQ(Recorder::Get().For(task).back().error, 404);
    int starts = 0;  // a 404 is not a passing fault: no retry
    for (const Note& n : Recorder::Get().For(task)) starts += n.state == 1 ? 1 : 0;
    EXPECT_EQ(starts, 1);
    EXPECT_TRUE(Listing(files_.path()).empty());

    std::string existing = files_ / "existing.bin";
    WriteFile(existing, "keep me");
    task = Download(existing, "no-such-file-id", 4096);
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    EXPECT_EQ(ReadWhole(existing), "keep me");
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"existing.bin"});
    EXPECT_TRUE(History().empty());
}

TEST_F(TransferService, RefusedTokenIsErrorCode401AndTheFileIsUntouched) {
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "secret.bin", RandomBytes(5000, 3))["id"];
    UD::SetAccessToken(L"not-a-token");
    std::string existing = files_ / "secret.bin";
    WriteFile(existing, "mine");
    int task = Download(existing, id, 5000);
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    EXPECT_EQ(Recorder::Get().For(task).back().error, 401);
    wchar_t text[256];
    ASSERT_EQ(UD::GetErrorMsg(401, text, 256), 1);
    EXPECT_EQ(ReadWhole(existing), "mine");
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"secret.bin"});
    UD::SetAccessToken(W(g_token).c_str());  // replaced while the workers run
    task = Download(existing, id, 5000);
    EXPECT_EQ(Recorder::Get().WaitFinal(task), 2);
}

// The content requests the service received for a file, in order.
std::vector<kivo::testing::ServiceRequest> ContentRequests(const std::string& id) {
    std::vector<kivo::testing::ServiceRequest> out;
    for (const auto& r : g_service->Requests())
        if (r.method == "GET" && r.path.find(id) != std::string::npos &&
            r.query.find("content") != std::string::npos)
            out.push_back(r);
    return out;
}

int CountState(const std::vector<Note>& notes, int state) {
    int n = 0;
    for (const Note& note : notes) n += note.state == state ? 1 : 0;
    return n;
}

// A connection cut at 60 % is tried again at once by the engine, which asks only for the
// bytes it lacks; the file it ends with is the whole content, and the older file of that name
// stays until then.
TEST_F(TransferService, ACutDownloadIsRetriedFromWhereItStopped) {
    std::string content = RandomBytes(3 << 20, 4);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "drop.bin", content)["id"];
    const size_t cut = content.size() * 6 / 10;
    g_service->AddFault("GET *?content* close-after=" + std::to_string(cut) + " times=1");
    g_service->ClearRequests();
    std::string existing = files_ / "drop.bin";
    WriteFile(existing, "previous");
    int task = Download(existing, id, content.size());
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 2) << Recorder::Get().For(task).back().error;
    EXPECT_TRUE(ReadWhole(existing) == content);
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"drop.bin"});
    auto requests = ContentRequests(id);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[0].range, "bytes=0-" + std::to_string(content.size()));
    EXPECT_EQ(requests[1].range,
              "bytes=" + std::to_string(cut) + "-" + std::to_string(content.size()));
    EXPECT_EQ(CountState(Recorder::Get().For(task), 4), 0);  // the user saw no failure
}

// Passing faults are tried again without the user: a stalled answer (the stall guard ends it),
// an overloaded service (503) and a refused 429.
TEST_F(TransferService, StallsAndOverloadsAreRetriedAndComplete) {
    struct Case {
        const char* fault;
        const char* name;
    };
    for (const Case& c : {Case{"hang-after=1000000 idle=20 times=1", "stall.bin"},
                          Case{"status=503 times=2", "busy.bin"},
                          Case{"status=429 times=1", "slow-down.bin"}}) {
        SCOPED_TRACE(c.fault);
        std::string content = RandomBytes(2 << 20, 5);
        std::string id = g_service->PutFile(g_ws, g_token, "Docs", c.name, content)["id"];
        g_service->AddFault(std::string("GET *?content* ") + c.fault);
        std::string target = files_ / c.name;
        int task = Download(target, id, content.size());
        ASSERT_EQ(Recorder::Get().WaitFinal(task, std::chrono::seconds(40)), 2)
            << Recorder::Get().For(task).back().error;
        EXPECT_TRUE(ReadWhole(target) == content);
        g_service->ClearFaults();
    }
}

// Retries are bounded: a fault that does not pass ends in state 4 with the last error, and
// the bytes received stay in the part file, which the next download of the same content
// continues.
TEST_F(TransferService, SpentRetriesFailWithTheLastErrorAndKeepThePartForLater) {
    std::string content = RandomBytes(3 << 20, 12);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "later.bin", content)["id"];
    g_service->AddFault("GET *?content* close-after=1000000");
    g_service->ClearRequests();
    std::string target = files_ / "later.bin";
    int task = Download(target, id, content.size());
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    EXPECT_EQ(Recorder::Get().For(task).back().error, 12030);
    EXPECT_EQ(ContentRequests(id).size(), 3u);  // the first try and two retries
    std::vector<std::string> left = Listing(files_.path());
    ASSERT_EQ(left.size(), 1u);
    EXPECT_EQ(left[0].rfind(".later.bin.kivo-part-", 0), 0u) << left[0];

    g_service->ClearFaults();
    g_service->ClearRequests();
    int again = Download(target, id, content.size());
    ASSERT_EQ(Recorder::Get().WaitFinal(again), 2);
    EXPECT_TRUE(ReadWhole(target) == content);
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"later.bin"});
    auto requests = ContentRequests(id);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_NE(requests[0].range.rfind("bytes=0-", 0), 0u) << requests[0].range;

    // Another revision of the content starts over and removes the old part.
    g_service->AddFault("GET *?content* close-after=1000000");
    std::string next = RandomBytes(3 << 20, 13);
    nlohmann::json meta = g_service->PutFile(g_ws, g_token, "Docs", "later.bin", next);
    task = Download(target, id, next.size(), meta["revisionNumber"].get<int>());
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    g_service->ClearFaults();
    g_service->ClearRequests();
    again = Download(target, id, content.size(), 1);  // back to the first revision: from 0
    ASSERT_EQ(Recorder::Get().WaitFinal(again), 2);
    EXPECT_TRUE(ReadWhole(target) == content);
    requests = ContentRequests(id);
    ASSERT_EQ(requests.size(), 1u);
    EXPECT_EQ(requests[0].range.rfind("bytes=0-", 0), 0u) << requests[0].range;
    EXPECT_EQ(Listing(files_.path()), std::vector<std::string>{"later.bin"});
}

// The finished file must match the service's digest: a body with a flipped byte fails with
// 18002 and leaves nothing under the final name (nor a part file to continue).
TEST_F(TransferService, ADownloadThatDoesNotMatchItsDigestFails) {
    std::string content = RandomBytes(1500000, 14);
    nlohmann::json meta = g_service->PutFile(g_ws, g_token, "Docs", "flipped.bin", content);
    std::string id = meta["id"];
    std::string digest = meta["digest"];
    ASSERT_EQ(digest.size(), 64u);
    std::string target = files_ / "flipped.bin";

    g_service->AddFault("GET *?content* corrupt=700000");
    size_t before = Recorder::Get().Notes().size();
    ASSERT_EQ(UD::DownloadFileByIdWithDigest(W(target).c_str(), W(g_ws).c_str(), W(id).c_str(),
                                             static_cast<int64_t>(content.size()), 1,
                                             W(digest).c_str()),
              0);
    int task = NewId(before);
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    EXPECT_EQ(Recorder::Get().For(task).back().error, 18002);
    EXPECT_TRUE(Listing(files_.path()).empty());
    wchar_t text[256];
    EXPECT_EQ(UD::GetErrorMsg(18002, text, 256), 1);

    // Without the fault, the same call succeeds; a text that is no digest means no check.
    g_service->ClearFaults();
    before = Recorder::Get().Notes().size();
    ASSERT_EQ(UD::DownloadFileByIdWithDigest(W(target).c_str(), W(g_ws).c_str(), W(id).c_str(),
                                             static_cast<int64_t>(content.size()), 1,
                                             W(digest).c_str()),
              0);
    ASSERT_EQ(Recorder::Get().WaitFinal(NewId(before)), 2);
    EXPECT_TRUE(ReadWhole(target) == content);
    g_service->AddFault("GET *?content* corrupt=10 times=1");
    before = Recorder::Get().Notes().size();
    ASSERT_EQ(UD::DownloadFileByIdWithDigest(W(files_ / "unchecked.bin").c_str(), W(g_ws).c_str(),
                                             W(id).c_str(), static_cast<int64_t>(content.size()),
                                             1, L"D41D8"),
              0);
    EXPECT_EQ(Recorder::Get().WaitFinal(NewId(before)), 2);
}

// The part files of a target, by name.
std::vector<std::string> PartFiles(const std::string& folder) {
    std::vector<std::string> out;
    for (const std::string& name : Listing(folder))
        if (name.find(".kivo-part-") != std::string::npos) out.push_back(name);
    return out;
}

// Pause, start and remove one running download: paused, it keeps what it received; started,
// it asks for the rest; removed, its part file is gone and its id is forgotten. A speed limit
// keeps it running long enough to act on.
TEST_F(TransferService, ARunningDownloadIsPausedStartedAndRemoved) {
    std::string content = RandomBytes(12 << 20, 15);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "control.bin", content)["id"];
    UD::SetSpeedLimits(0, 2 << 20);
    g_service->ClearRequests();
    std::string target = files_ / "control.bin";
    int task = Download(target, id, content.size());
    auto doneAtLeast = [&](int64_t bytes) {
        return Recorder::Get().WaitFor([&](const std::vector<Note>& n) {
            for (const Note& x : n)
                if (x.id == task && x.state == 1 && x.done >= bytes) return true;
            return false;
        });
    };
    ASSERT_TRUE(doneAtLeast(2 << 20));
    EXPECT_EQ(UD::StopTask(task), 1);
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 3);
    int64_t kept = Recorder::Get().For(task).back().done;
    ASSERT_EQ(PartFiles(files_.path()).size(), 1u);
    EXPECT_EQ(static_cast<int64_t>(std::filesystem::file_size(files_ / PartFiles(files_.path())[0])), kept);

    size_t before = Recorder::Get().Notes().size();
    EXPECT_EQ(UD::StartTask(task), 1);
    ASSERT_TRUE(Recorder::Get().WaitFor([&](const std::vector<Note>& n) {
        for (size_t i = before; i < n.size(); ++i)
            if (n[i].id == task && n[i].state == 1 && n[i].done > kept) return true;
        return false;
    }));
    auto requests = ContentRequests(id);
    ASSERT_EQ(requests.size(), 2u);
    EXPECT_EQ(requests[1].range, "bytes=" + std::to_string(kept) + "-" + std::to_string(content.size()));

    EXPECT_EQ(UD::DeleteTask(task), 1);
    ASSERT_TRUE(Recorder::Get().WaitFor([&](const std::vector<Note>& n) {
        return n.back().id == task && n.back().state == 3;
    }));
    UD::SetSpeedLimits(0, 0);
    EXPECT_TRUE(Listing(files_.path()).empty());  // no part file, no target
    EXPECT_EQ(UD::StartTask(task), 0);
}

// The download limit holds the engine's total: a download never runs faster than its
// setting (beyond the short burst the limit allows), and the same download is much faster
// without it. Only a lower bound on the time is checked: a slow machine cannot break it.
TEST_F(TransferService, TheDownloadLimitHoldsTheTotal) {
    std::string content = RandomBytes(3 << 20, 16);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "limited.bin", content)["id"];
    const int64_t limit = 1 << 20;
    UD::SetSpeedLimits(0, limit);
    auto start = std::chrono::steady_clock::now();
    int a = Download(files_ / "a.bin", id, content.size());
    int b = Download(files_ / "b.bin", id, content.size());
    ASSERT_EQ(Recorder::Get().WaitFinal(a, std::chrono::seconds(60)), 2);
    ASSERT_EQ(Recorder::Get().WaitFinal(b, std::chrono::seconds(60)), 2);
    auto elapsed = std::chrono::steady_clock::now() - start;
    UD::SetSpeedLimits(0, 0);
    // 6 MiB at 1 MiB/s together: 6 s less the free burst and the last piece of each download
    // (0.1 s each), so at least 5.5 s (within 10 % of the setting) whatever the machine.
    EXPECT_GE(elapsed, std::chrono::milliseconds(5500));
    EXPECT_TRUE(ReadWhole(files_ / "a.bin") == content);
    EXPECT_TRUE(ReadWhole(files_ / "b.bin") == content);
}

TEST_F(TransferService, BytesBeyondTheFileSizeAreNotWritten) {
    std::string content = RandomBytes(1500000, 6);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "over.bin", content)["id"];
    g_service->AddFault("GET *?content* overrun=70000 times=1");
    std::string target = files_ / "over.bin";
    int task = Download(target, id, content.size());
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 2);
    EXPECT_TRUE(ReadWhole(target) == content);
    EXPECT_EQ(Recorder::Get().For(task).back().done, static_cast<int64_t>(content.size()));
}

TEST_F(TransferService, StopAllEndsRunningTransfersInStateThree) {
    std::string content = RandomBytes(1 << 20, 7);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "stop.bin", content)["id"];
    g_service->AddFault("GET *?content* stall=20");
    int a = Download(files_ / "a.bin", id, content.size());
    int b = Download(files_ / "b.bin", id, content.size());
    ASSERT_TRUE(Recorder::Get().WaitFor([&](const std::vector<Note>& n) {
        int started = 0;
        for (const Note& x : n) started += (x.state == 1 && (x.id == a || x.id == b)) ? 1 : 0;
        return started == 2;
    }));
    // The service holds its answers for 20 s: a stop that waited for them would see them done.
    EXPECT_EQ(UD::StopTask(-1), 1);
    EXPECT_EQ(Recorder::Get().WaitFinal(a), 3);
    EXPECT_EQ(Recorder::Get().WaitFinal(b), 3);
    EXPECT_TRUE(Listing(files_.path()).empty());  // no partial file under any name

    int later = Download(files_ / "c.bin", id, content.size());
    // Uninitialize delivers every note made before it returns: a start would have shown.
    EXPECT_EQ(UD::Uninitialize(), 1);
    std::vector<Note> notes = Recorder::Get().For(later);
    ASSERT_EQ(notes.size(), 1u);  // queued, never started
    EXPECT_EQ(notes[0].state, 0);
    EXPECT_TRUE(History().empty());
}

// Uninitialize at exit: the transfer in progress ends in state 3 and its note is delivered
// before the call returns; no part file stays; a new Initialize works.
TEST_F(TransferService, UninitializeStopsRunningTransfersAndDeliversTheirLastNote) {
    std::string content = RandomBytes(1 << 20, 11);
    std::string id = g_service->PutFile(g_ws, g_token, "Docs", "exit.bin", content)["id"];
    g_service->AddFault("GET *?content* stall=20 times=1");
    int task = Download(files_ / "exit.bin", id, content.size());
    ASSERT_TRUE(Recorder::Get().WaitFor([&](const std::vector<Note>& n) {
        for (const Note& x : n)
            if (x.id == task && x.state == 1) return true;
        return false;
    }));
    EXPECT_EQ(UD::Uninitialize(), 1);
    std::vector<Note> notes = Recorder::Get().For(task);  // no waiting: already delivered
    ASSERT_FALSE(notes.empty());
    EXPECT_EQ(notes.back().state, 3);
    EXPECT_TRUE(Listing(files_.path()).empty());

    g_service->ClearFaults();  // the stall may not have been reached yet
    ASSERT_EQ(UD::Initialize(data_.wpath().c_str(), W(g_service->host()).c_str()), 1);
    int again = Download(files_ / "exit.bin", id, content.size());
    ASSERT_EQ(Recorder::Get().WaitFinal(again), 2) << Recorder::Get().For(again).back().error;
    EXPECT_TRUE(ReadWhole(files_ / "exit.bin") == content);
}

TEST_F(TransferService, SixUploadsStartFiveAtATime) {
    g_service->AddFault("POST *file* stall=1.5 times=5");
    std::vector<int> ids;
    for (int i = 0; i < 6; ++i) {
        std::string f = files_ / ("six" + std::to_string(i) + ".txt");
        WriteFile(f, "upload " + std::to_string(i));
        ids.push_back(Upload(f, "/Six"));
    }
    for (int id : ids) ASSERT_EQ(Recorder::Get().WaitFinal(id), 2) << id;
    std::vector<Note> notes = Recorder::Get().Notes();
    auto position = [&](int id, int state) {
        for (size_t i = 0; i < notes.size(); ++i)
            if (notes[i].id == id && notes[i].state == state) return static_cast<int>(i);
        return -1;
    };
    int firstEnd = INT32_MAX;
    for (int i = 0; i < 5; ++i) firstEnd = std::min(firstEnd, position(ids[i], 2));
    for (int i = 0; i < 5; ++i) EXPECT_LT(position(ids[i], 1), firstEnd);  // five at once
    EXPECT_GT(position(ids[5], 1), firstEnd);  // the sixth waits for one of them
    for (int i = 1; i < 6; ++i) EXPECT_GT(ids[i], ids[i - 1]);
}

TEST_F(TransferService, SingleFileUploadRecordsTheCloudPath) {
    std::string content = RandomBytes((3 << 20), 8);
    std::string local = files_ / "it's 文件 a=b&c.bin";
    WriteFile(local, content);
    int task = Upload(local, "/Docs");
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 2);
    std::vector<Note> notes = Recorder::Get().For(task);
    std::vector<std::pair<int, int64_t>> seen;
    for (const Note& n : notes) seen.emplace_back(n.state, n.done);
    EXPECT_EQ(seen, (std::vector<std::pair<int, int64_t>>{
                        {0, 0}, {1, 0}, {1, 1 << 20}, {1, 2 << 20}, {1, 3 << 20}, {2, 3 << 20}}));
    EXPECT_EQ(notes.back().cloudFolder, L"/Docs");
    EXPECT_EQ(notes.back().response.rfind(L"{\n\"meta\" :\n{\n", 0), 0u);
    EXPECT_EQ(notes.back().fileId, L"");
    std::vector<Row> rows = History();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0].type, 0);
    EXPECT_EQ(rows[0].cloudInfo, "/Docs/it's 文件 a=b&c.bin");
    EXPECT_EQ(rows[0].revision, 1);
    EXPECT_EQ(rows[0].localPath, local);
    nlohmann::json meta = g_service->Meta(g_ws, g_token, "Docs/it's%20%E6%96%87%E4%BB%B6%20a=b%26c.bin");
    ASSERT_FALSE(meta.is_null());
    EXPECT_TRUE(g_service->Content(g_ws, g_token, meta["id"]) == content);
}

TEST_F(TransferService, FiveUploadsAtOnceArriveWhole) {
    // Blocks go over in segments while the five readers and senders run side by side; sizes
    // end inside a segment, on a segment and on a block.
    const size_t sizes[] = {(5 << 20) + 12345, (3 << 20) + (128 << 10), 4 << 20, 1, (2 << 20) - 1};
    std::vector<std::string> contents;
    std::vector<int> ids;
    for (size_t i = 0; i < 5; ++i) {
        contents.push_back(RandomBytes(sizes[i], 100 + static_cast<unsigned>(i)));
        std::string local = files_ / ("five" + std::to_string(i) + ".bin");
        WriteFile(local, contents.back());
        ids.push_back(Upload(local, "/Five"));
    }
    for (size_t i = 0; i < 5; ++i) {
        SCOPED_TRACE(i);
        ASSERT_EQ(Recorder::Get().WaitFinal(ids[i]), 2);
        nlohmann::json meta =
            g_service->Meta(g_ws, g_token, "Five/five" + std::to_string(i) + ".bin");
        ASSERT_FALSE(meta.is_null());
        EXPECT_TRUE(g_service->Content(g_ws, g_token, meta["id"]) == contents[i]);
        std::vector<Note> notes = Recorder::Get().For(ids[i]);
        EXPECT_EQ(notes.back().done, static_cast<int64_t>(sizes[i]));
    }
}

TEST_F(TransferService, EmptyFileUploads) {
    std::string local = files_ / "nothing.txt";
    WriteFile(local, "");
    int task = Upload(local, "/Docs");
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 2);
    EXPECT_FALSE(g_service->Meta(g_ws, g_token, "Docs/nothing.txt").is_null());
}

TEST_F(TransferService, FolderUploadUsesSlashRelativeNames) {
    std::string work = files_ / "Work";
    std::filesystem::create_directories(work + "/Sub");
    std::filesystem::create_directories(work + "/EmptyFolder");
    WriteFile(work + "/a.txt", "alpha");
    WriteFile(work + "/Sub/b.txt", "beta");
    ASSERT_EQ(UD::UploadFileByFolderPath(W(work).c_str(), W(g_ws).c_str(), L"/Docs/"), 0);
    ASSERT_TRUE(Recorder::Get().WaitFor([](const std::vector<Note>& n) {
        int done = 0;
        for (const Note& x : n) done += x.state == 2;
        return done == 2;
    }));
    std::vector<Row> rows = History();
    ASSERT_EQ(rows.size(), 2u);
    std::set<std::string> infos{rows[0].cloudInfo, rows[1].cloudInfo};
    EXPECT_EQ(infos, (std::set<std::string>{"/Docs//Work/a.txt", "/Docs//Work/Sub/b.txt"}));
    std::map<std::wstring, std::wstring> folders;
    for (const Note& n : Recorder::Get().Notes())
        if (n.state == 2) folders[n.name] = n.cloudFolder;
    EXPECT_EQ(folders[L"a.txt"], L"/Docs/Work");
    EXPECT_EQ(folders[L"b.txt"], L"/Docs/Work/Sub");
    nlohmann::json b = g_service->Meta(g_ws, g_token, "Docs/Work/Sub/b.txt");
    ASSERT_FALSE(b.is_null());
    EXPECT_EQ(g_service->Content(g_ws, g_token, b["id"]), "beta");
    EXPECT_TRUE(g_service->Meta(g_ws, g_token, "Docs/Work/EmptyFolder").is_null());
}

// The service's answer names the digest of what it stored; one that is not the file's fails
// the upload with 18003.
TEST_F(TransferService, AnUploadWhoseAnswerCarriesAnotherDigestFails) {
    std::string local = files_ / "odd.txt";
    WriteFile(local, "the content the service should have received");
    g_service->AddFault("POST *?*odd* bad-upload-answer times=1 body={\n\"meta\" :\n{\n\"digest\" : \"" +
                        std::string(64, '0') + "\"\n}\n}");
    int task = Upload(local, "/Docs");
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    EXPECT_EQ(Recorder::Get().For(task).back().error, 18003);
    task = Upload(local, "/Docs");  // the service's own answer carries the right digest
    EXPECT_EQ(Recorder::Get().WaitFinal(task), 2);
}

TEST_F(TransferService, RefusedUploadIs18001WithTheServicesMessage) {
    g_service->AddFault("POST *file* bad-upload-answer times=1");
    std::string local = files_ / "refused.txt";
    WriteFile(local, "some bytes");
    int task = Upload(local, "/Docs");
    ASSERT_EQ(Recorder::Get().WaitFinal(task), 4);
    Note last = Recorder::Get().For(task).back();
    EXPECT_EQ(last.error, 18001);
    EXPECT_NE(last.response.find(L"\"message\""), std::wstring::npos) << std::string(last.response.begin(), last.response.end());
    EXPECT_EQ(last.cloudFolder, L"/Docs");
    EXPECT_EQ(last.folder, W(files_.path() + "/"));
    EXPECT_TRUE(History().empty());
    EXPECT_EQ(ReadWhole(local), "some bytes");  // an upload never changes the local file
}

TEST_F(TransferService, TaskIdsContinueFromTheHistory) {
    int first = Upload([&] { std::string f = files_ / "h1.txt"; WriteFile(f, "1"); return f; }(), "/Docs");
    ASSERT_EQ(Recorder::Get().WaitFinal(first), 2);
    // A later run of the program in the same data folder: ids go on after the history's.
    TempDir other;
    {
        sqlite3* db = nullptr;
        ASSERT_EQ(sqlite3_open((other / "udrecords.dat").c_str(), &db), SQLITE_OK);
        sqlite3_exec(db,
                     "CREATE TABLE T_DONE_TASKS(F_ID INT PRIMARY KEY NOT NULL, F_TYPE TINYINT NOT NULL, "
                     "F_WORKSPACE_ID CHAR(32) NOT NULL, F_CLOUD_FILE_INFO BLOB NOT NULL, "
                     "F_LOCAL_FULL_PATH_NAME BLOB NOT NULL, F_FILE_SIZE BIGINT NOT NULL, "
                     "F_REVISION INT NOT NULL, F_TIME NOT NULL DEFAULT (datetime('now','localtime')));"
                     "INSERT INTO T_DONE_TASKS VALUES(5000,1,'w','f','/x',1,1,datetime('now','localtime'));",
                     nullptr, nullptr, nullptr);
        sqlite3_close(db);
    }
    ASSERT_EQ(UD::Initialize(other.wpath().c_str(), W(g_service->host()).c_str()), 1);
    std::string f = files_ / "h2.txt";
    WriteFile(f, "2");
    int next = Upload(f, "/Docs");
    EXPECT_EQ(next, 5002);
    ASSERT_EQ(Recorder::Get().WaitFinal(next), 2);
    std::list<UD::CloudDocDoneTaskInfo> history;
    UD::LoadHistoryDoneTasks(history);
    ASSERT_EQ(history.size(), 2u);
}

int main(int argc, char** argv) {
    ::testing::InitGoogleTest(&argc, argv);
    bool listing = false;
    for (int i = 1; i < argc; ++i) listing |= std::strstr(argv[i], "list_tests") != nullptr;
    if (listing || ::testing::GTEST_FLAG(list_tests)) return RUN_ALL_TESTS();
    try {
        g_service = new DevService();
        std::tie(g_ws, g_token) = g_service->CreateAccount("transfer");
    } catch (const std::exception& e) {
        std::fprintf(stderr, "cannot run kivo-devservice: %s\n", e.what());
        return 1;
    }
    // The engine reads its deployment settings at Initialize.
    ::setenv("KIVO_CA_BUNDLE", g_service->caPath().c_str(), 1);
    ::setenv("KIVO_STALL_TIMEOUT", "3", 1);
    ::setenv("KIVO_CONNECT_TIMEOUT", "5", 1);
    ::setenv("KIVO_TRANSFER_RETRIES", "2", 1);
    ::setenv("KIVO_RETRY_DELAY_MS", "100", 1);
    int rc = RUN_ALL_TESTS();
    UD::StopTask(-1);
    delete g_service;
    return rc;
}
