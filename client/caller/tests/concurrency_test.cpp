// Completions that arrive together run one at a time: none sees another's half-done update.
#include <platform/text.h>

#include <atomic>
#include <chrono>
#include <latch>
#include <thread>

#include "caller/window_messages.h"
#include "caller_fixture.h"

namespace kivo::caller::test {
namespace {

using namespace kivo::messages;
using kivo::platform::Utf8ToWide;

// The test runs 8 threads of 4 rounds, each round adding a batch of 40 children, so 32 completions
// end with 1280 children under the root.
constexpr int kThreads = 8;
constexpr int kRounds = 4;
constexpr int kBatch = 40;

// Ids are unique per thread, round and index (thread 2, round 3, index 7 gives "c-2-3-7"), so no
// two batches share a child and each finished batch adds exactly kBatch nodes.
std::string ChildId(int thread, int round, int i) {
    return "c-" + std::to_string(thread) + "-" + std::to_string(round) + "-" + std::to_string(i);
}

// Builds the text of a listing with kBatch non-folder children of `parent`. It is widened at the
// end because the completion callbacks take wide text.
std::wstring Listing(const std::string& ws, const std::string& parent, int thread, int round) {
    std::string text = R"({"children":[)";
    for (int i = 0; i < kBatch; ++i) {
        if (i) text += ",";
        text += R"({"id":")" + ChildId(thread, round, i) +
                R"(","count":0,"createTime":1,"digest":"","fileName":"f)" + std::to_string(i) +
                R"(","isDeleted":false,"isFolder":false,"isFavorite":false,"modelId":"",)"
                R"("parentId":")" +
                parent +
                R"(","publicURL":"","revisionNumber":1,"size":1,"updateTime":1,)"
                R"("workspaceId":")" +
                ws +
                R"(","creator":{"id":"u","accountName":"a","displayName":"d"},)"
                R"("updator":{"id":"u","accountName":"a","displayName":"d"}})";
    }
    return Utf8ToWide(text + "]}");
}

TEST_F(CallerTest, CompletionsArrivingTogetherNeverInterleave) {
    std::string ws = NewLoadedWorkspace("together");
    std::string root = RootId(ws);

    // Each completion posts with its whole batch in the model and no other batch half in.
    std::atomic<int> torn{0};
    std::atomic<int> refreshes{0};
    // The hook runs on the completing thread. For each WM_REFRESH_LIST it counts, under the model
    // lock, which of the 1280 possible children exist. A count that is not a multiple of 40 (85,
    // say) means some batch was only partly in the model when the post was made.
    Caller().SetPostFunction([&](uint64_t, unsigned message, uintptr_t, intptr_t) {
        if (message != WM_REFRESH_LIST) return true;
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        int present = 0;
        for (int t = 0; t < kThreads; ++t) {
            for (int r = 0; r < kRounds; ++r) {
                for (int i = 0; i < kBatch; ++i) {
                    present += kernel->GetWorkSpacePtr()->GetFileNode(ws, ChildId(t, r, i)) ? 1 : 0;
                }
            }
        }
        if (present % kBatch != 0) ++torn;
        ++refreshes;
        return true;
    });

    // A latch of 1 holds all threads until the single count_down, so their completions start as
    // close together as possible.
    std::latch start(1);
    std::vector<std::thread> threads;
    for (int t = 0; t < kThreads; ++t) {
        threads.emplace_back([&, t] {
            start.wait();
            for (int r = 0; r < kRounds; ++r) {
                std::wstring text = Listing(ws, root, t, r);
                // Each round feeds one listing completion and one quota completion straight to the
                // caller. The test expects 32 refreshes in all, one per round of each thread.
                Caller().OnFileList(0, text, L"");
                std::wstring quota =
                    LR"({"storageQuota":9,"storageUsed":1,"memberQuota":2,"currentMembers":1})";
                Caller().OnQuota(0, quota, Utf8ToWide(ws));
            }
        });
    }
    start.count_down();
    // Meanwhile the UI thread reads the model under the model lock, as the list rebuild does.
    size_t children = 0;
    auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(60);
    // Polls until all 32 refreshes have been seen or 60 s pass, taking the model lock each time,
    // so this reader contends with the completions. `children` keeps only the last snapshot.
    while (refreshes < kThreads * kRounds && std::chrono::steady_clock::now() < deadline) {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard model(kernel->GetModelLock());
        children = kernel->GetWorkSpacePtr()->GetChildFiles(ws, "").size();
    }
    for (auto& thread : threads) thread.join();
    // The hook captures this test's locals by reference, so it is cleared before the checks and
    // before the locals go out of scope.
    Caller().SetPostFunction(nullptr);
    EXPECT_EQ(torn, 0);
    EXPECT_EQ(refreshes, kThreads * kRounds);
    // A snapshot taken mid-run can never exceed the final total of 1280.
    EXPECT_LE(children, static_cast<size_t>(kThreads * kRounds * kBatch));
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    EXPECT_EQ(kernel->GetWorkSpacePtr()->GetChildFiles(ws, "").size(),
              static_cast<size_t>(kThreads * kRounds * kBatch));
    EXPECT_EQ(kernel->GetWorkSpacePtr()->GetQuota(ws).storageQuota, 9);
}

}  // namespace
}  // namespace kivo::caller::test
