/*
 * A gtest global environment sets up, once per process, a temporary root that serves as HOME and
 * the XDG folders, a development service process with one user and a token, the environment
 * variables that point the REST client and the transfer engine at that service, and the engine
 * itself with the caller's callback. Each CallerTest connects the process-wide caller's post,
 * tick, activity and transfer hooks to a per-test Observed object, holding it only through weak
 * pointers, and empties the caller's queues. PostRecorder stores posted messages under its mutex
 * and wakes waiting tests, which block for up to 60 seconds until a condition holds. The remaining
 * helpers create uniquely named workspaces, folders and files on the service, and copy node state
 * out of the kernel model while holding the model lock.
 */
#include "caller_fixture.h"

#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <platform/text.h>
#include <stdlib.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <memory>
#include <nlohmann/json.hpp>

#include "caller/window_messages.h"

namespace kivo::caller::test {

namespace {

using Json = nlohmann::json;
using kivo::platform::Utf8ToWide;

// Every test workspace belongs to this one account.
constexpr const char* kUser = "caller";

struct Shared {
    std::string root;
    std::unique_ptr<kivo::testing::DevServiceProcess> service;
    std::string token;
};

// The function-local static is built on first use, so the environment registered during static
// initialization can reach it whatever the initialization order.
Shared& Global() {
    static Shared shared;
    return shared;
}

// Once per process: a private home, the service, the kernel's user token, the engine.
class CallerEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp fills in the XXXXXX in place, so pattern then holds the path of the directory it
        // created.
        char pattern[] = "/tmp/kivo-caller-test.XXXXXX";
        ASSERT_NE(::mkdtemp(pattern), nullptr);
        Shared& g = Global();
        g.root = pattern;
        for (const char* sub : {"/home", "/data", "/config", "/cache", "/state", "/engine"}) {
            std::filesystem::create_directories(g.root + sub);
        }
        ::setenv("HOME", (g.root + "/home").c_str(), 1);
        ::setenv("XDG_DATA_HOME", (g.root + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (g.root + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (g.root + "/cache").c_str(), 1);
        ::setenv("XDG_STATE_HOME", (g.root + "/state").c_str(), 1);

        // The log sets older logs aside in ./logs: keep that inside the temporary root.
        ASSERT_EQ(::chdir(g.root.c_str()), 0);
        // The log is opened after the chdir, and LogText later reads this file back.
        IVQKernel::GetInstance()->GetLogPtr()->Open(Utf8ToWide(g.root + "/Kivo.log").c_str());

        kivo::testing::DevServiceOptions options;
#ifdef KIVO_TEST_TOKEN_LIFETIME
        // Every token the service signs, refreshed ones included, lives this many seconds.
        options.extra_args = {"--token-lifetime", std::to_string(KIVO_TEST_TOKEN_LIFETIME)};
#endif
        g.service = std::make_unique<kivo::testing::DevServiceProcess>(options);
        g.service->CreateUser(kUser, "secret-caller", "Caller Test");
        // Only an access token is installed below and the refresh token stays empty, so tests that
        // exercise a refresh install their own pair through SetSessionToken.
        g.token = g.service->IssueToken(kUser, 24 * 3600);

        // Read by the REST client and the engine when they first need them.
        ::setenv("KIVO_API_HOST", g.service->Host().c_str(), 1);
        ::setenv("KIVO_ACCOUNT_HOST", g.service->Host().c_str(), 1);
        ::setenv("KIVO_CA_BUNDLE", g.service->CaPath().c_str(), 1);
        ::setenv("KIVO_CONNECT_TIMEOUT", "60", 1);  // generous: sanitizer builds are slow
        ::setenv("KIVO_STALL_TIMEOUT", "60", 1);

        auto kernel = IVQKernel::GetInstance();
        {
            // The token is written under the model lock, the same lock the caller and SessionToken
            // read it under.
            std::lock_guard model(kernel->GetModelLock());
            auto token = std::make_shared<TokenInfo>();
            token->access_token = g.token;
            kernel->GetUsrPtr()->SetTokenInfo(token);
        }
        std::wstring engineDir = Utf8ToWide(g.root + "/engine");
        ASSERT_EQ(
            CLOUD_DOC_UD::Initialize(engineDir.c_str(), Utf8ToWide(g.service->Host()).c_str()), 1);
        // The engine gets its own copy of the token, separate from the kernel's. A successful
        // refresh updates both.
        CLOUD_DOC_UD::SetAccessToken(Utf8ToWide(g.token).c_str());
        CLOUD_DOC_UD::SetCloudDocTaskCallBack(&CZULCaller::TransferCallBack);
    }

    void TearDown() override {
        // Transfers are stopped before the service process is reset.
        CLOUD_DOC_UD::StopTask(-1);
        Shared& g = Global();
        g.service.reset();
        // Setting KIVO_KEEP_DEVSERVICE_DATA keeps the temporary root, including the log and engine
        // folder, for inspection. Removal errors go into ec and are ignored.
        if (!::getenv("KIVO_KEEP_DEVSERVICE_DATA")) {
            std::error_code ec;
            std::filesystem::remove_all(g.root, ec);
        }
    }
};

// Registered during static initialization, and gtest takes ownership of the environment.
[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new CallerEnvironment);

std::string UniqueName(const std::string& name) {
    // The atomic counter keeps names distinct across all tests in the process: "ws" becomes
    // "ws-1", then "ws-2".
    static std::atomic<int> counter{0};
    return name + "-" + std::to_string(++counter);
}

}  // namespace

bool PostRecorder::Post(uint64_t window, unsigned message, uintptr_t wParam, intptr_t lParam) {
    {
        std::lock_guard lock(mutex_);
        messages_.push_back({window, message, wParam, lParam});
    }
    // Waiters are notified after the lock is released, so they can take the mutex at once. The
    // function always returns true.
    posted_.notify_all();
    return true;
}

// The caller must already hold mutex_. WaitUntil's predicate runs under that lock, which is why it
// calls this instead of Count, which would lock the mutex a second time.
size_t PostRecorder::CountLocked(unsigned message) const {
    size_t count = 0;
    for (const auto& m : messages_) count += m.message == message ? 1 : 0;
    return count;
}

size_t PostRecorder::Count(unsigned message) const {
    std::lock_guard lock(mutex_);
    return CountLocked(message);
}

std::vector<Posted> PostRecorder::Messages(unsigned message) const {
    std::lock_guard lock(mutex_);
    std::vector<Posted> out;
    for (const auto& m : messages_) {
        if (m.message == message) out.push_back(m);
    }
    return out;
}

bool PostRecorder::WaitUntil(const std::function<bool()>& done) {
    std::unique_lock lock(mutex_);
    // Returns false if done is still false after 60 seconds. The predicate is rechecked under
    // mutex_ on every post.
    return posted_.wait_for(lock, std::chrono::seconds(60), done);
}

bool PostRecorder::WaitForCount(unsigned message, size_t count) {
    // The comparison is at least, not equal, so callers take a baseline Count first and wait for
    // baseline plus the number of posts they expect.
    return WaitUntil([&] { return CountLocked(message) >= count; });
}

void CallerTest::SetUp() {
    ASSERT_TRUE(Global().service) << "the test environment did not start";
    observed_ = std::make_shared<Observed>();
    CZULCaller& caller = Caller();
    // Because the hooks hold only weak pointers, once TearDown resets observed_, later posts
    // return false, the tick reads 0, and activities and transfer items are dropped.
    std::weak_ptr<Observed> weak = observed_;
    caller.SetNotifyWindow(kWindow);
    caller.SetPostFunction([weak](uint64_t w, unsigned m, uintptr_t wp, intptr_t lp) {
        auto o = weak.lock();
        return o && o->posts.Post(w, m, wp, lp);
    });
    caller.SetTickFunction([weak] {
        auto o = weak.lock();
        // The tick is the test-controlled now value, which lets tests decide whether a listing
        // counts as fresh.
        return o ? o->now.load() : 0u;
    });
    caller.SetActivityFunction([weak](const std::wstring& name, const std::wstring& detail) {
        if (auto o = weak.lock()) {
            std::lock_guard lock(o->mutex);
            o->activities.emplace_back(name, detail);
        }
    });
    caller.SetTransferItemSink([weak](const stTransItemData& item) {
        if (auto o = weak.lock()) {
            std::lock_guard lock(o->mutex);
            o->items.push_back(item);
        }
    });
    // The finished history and all queues are emptied, so records left by earlier tests do not
    // show up in this one.
    caller.SetFinishedTransfers({});
    CQueueLocks queues(caller);
    queues.TakeAddedNodes();
    queues.TakeDeletedNodes();
    queues.TakeFinishedDownloads();
    caller.TakePreviewUrls();
}

void CallerTest::TearDown() { observed_.reset(); }

std::string CallerTest::LogText() {
    std::ifstream in(Global().root + "/Kivo.log", std::ios::binary);
    return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

kivo::testing::DevServiceProcess& CallerTest::Service() { return *Global().service; }
const std::string& CallerTest::Token() { return Global().token; }
const std::string& CallerTest::TempRoot() { return Global().root; }

std::vector<std::pair<std::wstring, std::wstring>> CallerTest::Activities() {
    std::lock_guard lock(observed_->mutex);
    return observed_->activities;
}

std::vector<stTransItemData> CallerTest::Items() {
    std::lock_guard lock(observed_->mutex);
    return observed_->items;
}

std::string CallerTest::NewWorkspace(const std::string& name, int64_t quota) {
    return Service().CreateWorkspace(kUser, UniqueName(name), quota);
}

std::string CallerTest::NewLoadedWorkspace(const std::string& name, int64_t quota) {
    std::string ws = NewWorkspace(name, quota);
    size_t done = Posts().Count(kivo::messages::WM_WORKSPACES_DONE);
    Caller().RequestWorkSpaces();
    EXPECT_TRUE(Posts().WaitForCount(kivo::messages::WM_WORKSPACES_DONE, done + 1));
    Caller().RequestRootFolder(ws);
    // Waits until the root id is known and the model holds the node that an empty id looks up.
    EXPECT_TRUE(Posts().WaitUntil([&] { return !RootId(ws).empty() && Node(ws, "").exists; }));
    // Added-node records from loading are dropped, so the test sees only those that its own steps
    // cause.
    Caller().AddedNodeQueue().TakeAll();
    return ws;
}

std::string CallerTest::PutFile(const std::string& ws, const std::string& folder,
                                const std::string& name, const std::string& content) {
    return Service().PutFile(Token(), ws, folder, name, content);
}

std::string CallerTest::MakeFolder(const std::string& ws, const std::string& parentPath,
                                   const std::string& name) {
    // The folder is created on the service directly, not through the caller, so the model learns
    // of it only when a test lists the parent.
    auto reply = Service().Request(
        "POST", "/workspace/" + ws + "/file/path/" + parentPath + "?folder&name=" + name, "",
        {"Authorization: Bearer " + Token()});
    EXPECT_EQ(reply.status, 200) << reply.body;
    return Json::parse(reply.body).at("meta").at("id").get<std::string>();
}

std::string CallerTest::MetaId(const std::string& ws, const std::string& path) {
    auto reply = Service().Get("/workspace/" + ws + "/file/path/" + path + "?meta", Token());
    EXPECT_EQ(reply.status, 200) << path << ": " << reply.body;
    return Json::parse(reply.body).at("meta").at("id").get<std::string>();
}

// Lets a test install a refresh token, which the environment never sets, or a refused access
// token.
void CallerTest::SetSessionToken(const std::string& access, const std::string& refresh) {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    auto token = std::make_shared<TokenInfo>();
    token->access_token = access;
    token->refresh_token = refresh;
    kernel->GetUsrPtr()->SetTokenInfo(token);
}

std::string CallerTest::SessionToken() {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    auto token = kernel->GetUsrPtr()->GetTokenInfo();
    // Returns an empty string when the user has no token info.
    return token ? token->access_token : std::string();
}

NodeState CallerTest::Node(const std::string& ws, const std::string& id) {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    NodeState state;
    CZULFileNode* node = kernel->GetWorkSpacePtr()->GetFileNode(ws, id);
    // Fields are copied under the model lock, so the node pointer is never used after the lock is
    // released. If the node is missing, exists stays false.
    if (!node) return state;
    state.exists = true;
    state.name = node->GetFileName();
    state.parentId = node->GetParentID();
    state.downFinished = node->IsDownFinished();
    state.localPath = node->GetLocalPathName();
    state.lastUpdate = node->GetLastUpdateTime();
    state.isFolder = node->IsFolder();
    return state;
}

std::string CallerTest::RootId(const std::string& ws) {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard model(kernel->GetModelLock());
    return kernel->GetWorkSpacePtr()->GetRootPathID(ws);
}

void CallerTest::ListFolder(const std::string& ws, const std::string& folderId) {
    size_t before = Posts().Count(kivo::messages::WM_REFRESH_LIST);
    // Force 1 skips the freshness check, so the request is always sent. The helper then waits for
    // one more WM_REFRESH_LIST than before.
    EXPECT_EQ(Caller().RequestFileList(1, ws, folderId), 0);
    EXPECT_TRUE(Posts().WaitForCount(kivo::messages::WM_REFRESH_LIST, before + 1));
}

std::string CallerTest::NewLocalDir(const std::string& name) {
    // Each call gets its own subfolder under the temporary root's local folder.
    std::string dir = TempRoot() + "/local/" + UniqueName(name);
    std::filesystem::create_directories(dir);
    return dir;
}

}  // namespace kivo::caller::test
