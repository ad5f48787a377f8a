#pragma once
// The request layer against a real kivo-devservice and the real transfer engine.
//
// One service, one account ("caller") with a token in the kernel's user record, and the
// engine started with the process-wide CZULCaller's transfer callback: set up once per
// process. Each test makes workspaces of its own, so tests never see each other's files.

#include <gtest/gtest.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "caller/queue_locks.h"
#include "caller/zul_caller.h"
#include "devservice/testing/devservice_process.h"

namespace kivo::caller::test {

inline constexpr uint64_t kWindow = 0x5151;

struct Posted {
    uint64_t window = 0;
    unsigned message = 0;
    uintptr_t wParam = 0;
    intptr_t lParam = 0;
};

// Stands in for the window: records posted messages and lets the test wait for them.
class PostRecorder {
public:
    bool Post(uint64_t window, unsigned message, uintptr_t wParam, intptr_t lParam);
    size_t Count(unsigned message) const;
    std::vector<Posted> Messages(unsigned message) const;
    // Waits until `done` holds, re-checked after every post (at most 60 s). `done` runs under
    // the recorder's lock; it may read the model under the model lock.
    bool WaitUntil(const std::function<bool()>& done);
    bool WaitForCount(unsigned message, size_t count);
    // Count() for use inside a WaitUntil condition, which already holds the lock.
    size_t CountLocked(unsigned message) const;

private:
    mutable std::mutex mutex_;
    std::condition_variable posted_;
    std::vector<Posted> messages_;
};

// A copy of a node's state, read under the model lock.
struct NodeState {
    bool exists = false;
    std::wstring name;
    std::string parentId;  // the live parent link
    bool downFinished = false;
    std::wstring localPath;
    unsigned long lastUpdate = 0;
    bool isFolder = false;
};

class CallerTest : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    static kivo::testing::DevServiceProcess& Service();
    static const std::string& Token();
    static const std::string& TempRoot();
    // The kernel log's text so far (the log is opened in the temporary root).
    static std::string LogText();
    static CZULCaller& Caller() { return CZULCaller::GetInstance(); }

    // A new workspace of the test account, registered in the model with its root node.
    std::string NewLoadedWorkspace(const std::string& name, int64_t quota = 10LL << 30);
    std::string NewWorkspace(const std::string& name, int64_t quota = 10LL << 30);
    std::string PutFile(const std::string& ws, const std::string& folder, const std::string& name,
                        const std::string& content);
    std::string MakeFolder(const std::string& ws, const std::string& parentPath,
                           const std::string& name);
    std::string MetaId(const std::string& ws, const std::string& path);

    static NodeState Node(const std::string& ws, const std::string& id);
    // The kernel user's tokens (the session the requests are sent with).
    static void SetSessionToken(const std::string& access, const std::string& refresh);
    static std::string SessionToken();
    static std::string RootId(const std::string& ws);
    // Lists the folder (force 1) and waits for its WM_REFRESH_LIST.
    void ListFolder(const std::string& ws, const std::string& folderId);
    // A fresh folder below the test's temporary root.
    std::string NewLocalDir(const std::string& name);

    // What the caller's seams saw. Shared with the seams, so a late notification from an
    // earlier test never reaches a destroyed fixture.
    struct Observed {
        PostRecorder posts;
        std::atomic<uint32_t> now{5000000};
        std::mutex mutex;
        std::vector<std::pair<std::wstring, std::wstring>> activities;
        std::vector<stTransItemData> items;
    };
    PostRecorder& Posts() { return observed_->posts; }
    void SetNow(uint32_t now) { observed_->now = now; }
    uint32_t Now() const { return observed_->now; }
    std::vector<std::pair<std::wstring, std::wstring>> Activities();
    std::vector<stTransItemData> Items();

    std::shared_ptr<Observed> observed_;
};

}  // namespace kivo::caller::test
