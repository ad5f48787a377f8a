// Uploads a folder of many small files to kivo-devservice, either through the real main
// window and its transfer list (the user's path: the folder command, the request layer's
// transfer callback, the list's rows) or through the transfer engine alone, and prints one
// line of figures:
//   bench_transfer_window engine|window [FILES] [BYTES]
// engine: files per second from the request to the last finished notification.
// window: files per second from the command until the transfer list shows every file as
// finished, and the longest gap between ticks of a 5 ms timer on the UI thread while it runs
// (how long the event loop stalled at worst).
// bench/ui/transfer_window_run.sh runs both in alternating rounds and compares them.

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <execinfo.h>
#include <pthread.h>
#include <signal.h>
#include <stdlib.h>
#include <unistd.h>

#include <QApplication>
#include <QElapsedTimer>
#include <QTimer>
#include <QTreeWidget>
#include <atomic>
#include <chrono>
#include <condition_variable>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <map>
#include <mutex>
#include <string>
#include <thread>

#include "devservice/testing/devservice_process.h"
#include "platform/text.h"
#include "skin/skin.h"
#include "ui/kivo_dlg.h"
#include "ui/kivo_list_view.h"
#include "ui/list_ctrl_ex.h"
#include "ui/trans_list_dlg.h"

namespace {

namespace fs = std::filesystem;
namespace UD = CLOUD_DOC_UD;
using kivo::platform::Utf8ToWide;
using kivo::testing::DevServiceProcess;

std::string MakeHome() {
    char pattern[] = "/tmp/kivo-bench-translist.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) {
        std::perror("mkdtemp");
        std::exit(1);
    }
    const std::string home = made;
    for (const char* sub : {"/data", "/config", "/cache", "/runtime", "/state"})
        fs::create_directories(home + sub);
    fs::permissions(home + "/runtime", fs::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_STATE_HOME", (home + "/state").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    if (!::getenv("QT_QPA_PLATFORM")) ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    return home;
}

// `files` files of `bytes` bytes each in one folder, written and synced before the clock runs.
fs::path MakeFolder(const std::string& home, int files, int bytes) {
    const fs::path folder = fs::path(home) / "upload" / "批量资料";
    fs::create_directories(folder);
    std::string content(static_cast<size_t>(bytes), '\0');
    for (int i = 0; i < files; ++i) {
        for (size_t b = 0; b < content.size(); ++b)
            content[b] = static_cast<char>('a' + (i * 31 + static_cast<int>(b)) % 26);
        char name[32];
        std::snprintf(name, sizeof name, "file-%05d.txt", i);
        std::ofstream(folder / name, std::ios::binary) << content;
    }
    ::sync();
    return folder;
}

// Engine alone: counts the final notifications.
std::mutex g_lock;
std::condition_variable g_changed;
int g_finished = 0;
int g_failed = 0;

void OnTask(const UD::CloudDocTaskNotify* n) {
    if (n->GetState() != 2 && n->GetState() != 4) return;
    std::lock_guard guard(g_lock);
    (n->GetState() == 2 ? g_finished : g_failed)++;
    g_changed.notify_all();
}

int RunEngine(DevServiceProcess& service, const std::string& home, const fs::path& folder,
              int files) {
    const std::string token = service.IssueToken(DevServiceProcess::kDemoUser);
    const std::string ws = service.CreateWorkspace(DevServiceProcess::kDemoUser, "Bench");
    const fs::path data = fs::path(home) / "engine";
    fs::create_directories(data);
    if (UD::Initialize(Utf8ToWide(data.string()).c_str(), Utf8ToWide(service.Host()).c_str()) != 1)
        return 1;
    UD::SetAccessToken(Utf8ToWide(token).c_str());
    UD::SetCloudDocTaskCallBack(&OnTask);
    const auto start = std::chrono::steady_clock::now();
    UD::UploadFileByFolderPath(Utf8ToWide(folder.string()).c_str(), Utf8ToWide(ws).c_str(), L"/");
    {
        std::unique_lock lock(g_lock);
        g_changed.wait(lock, [&] { return g_finished + g_failed >= files; });
    }
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    std::printf("mode=engine files=%d failed=%d seconds=%.3f files_per_second=%.1f\n", g_finished,
                g_failed, seconds, g_finished / seconds);
    UD::StopTask(-1);
    return g_failed == 0 ? 0 : 1;
}

// KIVO_BENCH_TRACE: when the UI thread's probe has not ticked for 40 ms, the UI thread is
// interrupted once per stall and writes where it is to stderr.
void WriteStack(int) {
    void* frames[48];
    const int n = ::backtrace(frames, 48);
    static const char kHead[] = "---- UI thread during a stall ----\n";
    [[maybe_unused]] ssize_t w = ::write(2, kHead, sizeof kHead - 1);
    ::backtrace_symbols_fd(frames, n, 2);
}

class CStallSampler {
public:
    explicit CStallSampler(std::atomic<int64_t>& lastTickMs)
        : last_(lastTickMs), ui_(::pthread_self()) {
        struct sigaction action {};
        action.sa_handler = &WriteStack;
        ::sigaction(SIGUSR2, &action, nullptr);
        void* warm[1];
        ::backtrace(warm, 1);  // loads the unwinder before any signal needs it
        thread_ = std::thread([this] { Run(); });
    }
    ~CStallSampler() {
        {
            std::lock_guard guard(lock_);
            stop_ = true;
        }
        wake_.notify_all();
        thread_.join();
    }

private:
    static int64_t NowMs() {
        return std::chrono::duration_cast<std::chrono::milliseconds>(
                   std::chrono::steady_clock::now().time_since_epoch())
            .count();
    }
    void Run() {
        int64_t sampled = -1;
        std::unique_lock lock(lock_);
        while (!wake_.wait_for(lock, std::chrono::milliseconds(10), [&] { return stop_; })) {
            const int64_t last = last_.load();
            if (last > 0 && NowMs() - last > 40 && sampled != last) {
                sampled = last;
                ::pthread_kill(ui_, SIGUSR2);
            }
        }
    }

    std::atomic<int64_t>& last_;
    pthread_t ui_;
    std::mutex lock_;
    std::condition_variable wake_;
    bool stop_ = false;
    std::thread thread_;
};

// Runs the event loop until `done` or `ms` milliseconds, as the program's own loop runs: it
// sleeps until an event comes. (processEvents with a time limit does not wait for events; a
// loop around it spins and takes a core from the engine and the service.)
template <typename Done>
bool Pump(Done done, int ms) {
    QElapsedTimer clock;
    clock.start();
    QTimer check;  // wakes the loop to look at `done` and the clock
    check.start(10);
    while (!done()) {
        if (clock.elapsed() > ms) return false;
        QCoreApplication::processEvents(QEventLoop::WaitForMoreEvents);
    }
    return true;
}

int RunWindow(DevServiceProcess& service, const fs::path& folder, int files) {
    dsLoadSkin(QStringLiteral(KIVO_SKIN_SOURCE "/KivoSkin.dat").toStdWString().c_str(), 1);
    auto token = std::make_shared<TokenInfo>();
    token->access_token = service.IssueToken(DevServiceProcess::kDemoUser);
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        kernel->GetUsrPtr()->SetTokenInfo(token);
    }
    kivo::ui::MainWindowSeams seams;
    seams.askYesNo = [](QWidget*, const QString&) { return true; };
    seams.pickFolder = [&](QWidget*) { return QString::fromStdString(folder.string()); };
    seams.openUrl = [](const QUrl&) { return true; };
    seams.trayAvailable = [] { return false; };
    auto window = std::make_unique<kivo::ui::CKivoDlg>(std::move(seams));
    window->InitDialog();
    window->show();
    if (!Pump(
            [&] {
                return window->Tree()->topLevelItemCount() == 3 &&
                       window->List()->GetItemCount() > 0;
            },
            60000)) {
        std::fprintf(stderr, "the main window never showed the demo account\n");
        return 1;
    }
    kivo::ui::CTransListDlg* transfers = window->TransList();
    // The user watches the list (KIVO_BENCH_LIST_HIDDEN=1 leaves it closed, to tell its
    // share from the main window's).
    if (!::getenv("KIVO_BENCH_LIST_HIDDEN")) {
        window->OnCommand(kivo::ui::CKivoDlg::kIdTransfers);
        transfers->ShowTransferringTab();
    }
    Pump([] { return false; }, 300);  // let the windows settle before the clock runs

    QElapsedTimer sinceTick;
    qint64 longestGap = 0;
    QTimer probe;
    probe.setTimerType(Qt::PreciseTimer);
    probe.setInterval(5);
    // KIVO_BENCH_TRACE=1 lists every stall over 100 ms with the time it ended.
    const bool trace = ::getenv("KIVO_BENCH_TRACE") != nullptr;
    QElapsedTimer sinceStart;
    sinceStart.start();
    std::atomic<int64_t> lastTickMs{0};
    std::unique_ptr<CStallSampler> sampler;
    if (trace) sampler = std::make_unique<CStallSampler>(lastTickMs);
    QObject::connect(&probe, &QTimer::timeout, [&] {
        lastTickMs = std::chrono::duration_cast<std::chrono::milliseconds>(
                         std::chrono::steady_clock::now().time_since_epoch())
                         .count();
        const qint64 gap = sinceTick.restart();
        if (trace && gap > 100)
            std::fprintf(stderr, "stall of %lld ms ending at %lld ms\n",
                         static_cast<long long>(gap), static_cast<long long>(sinceStart.elapsed()));
        longestGap = std::max(longestGap, gap);
    });
    const auto start = std::chrono::steady_clock::now();
    sinceTick.start();
    probe.start();
    window->OnCommand(kivo::ui::CKivoDlg::kCmdUploadFolder);
    kivo::ui::CListCtrlEx* finished = transfers->FinishedList();
    const bool all = Pump([&] { return finished->GetItemCount() >= files; }, 600000);
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    probe.stop();
    sampler.reset();
    const int done = finished->GetItemCount();
    const int left = transfers->TransferringList()->GetItemCount();
    std::printf(
        "mode=window files=%d unfinished=%d seconds=%.3f files_per_second=%.1f "
        "longest_ui_stall_ms=%lld\n",
        done, left, seconds, done / seconds, static_cast<long long>(longestGap));
    UD::StopTask(-1);
    window.reset();
    return all ? 0 : 1;
}

}  // namespace

int main(int argc, char** argv) {
    const std::string mode = argc > 1 ? argv[1] : "";
    if (mode != "engine" && mode != "window") {
        std::fprintf(stderr, "usage: bench_transfer_window engine|window [FILES] [BYTES]\n");
        return 2;
    }
    const int files = argc > 2 ? std::atoi(argv[2]) : 2000;
    const int bytes = argc > 3 ? std::atoi(argv[3]) : 4096;
    const std::string home = MakeHome();
    int status = 1;
    {
        kivo::testing::DevServiceOptions options;
        options.seed_demo = true;
        DevServiceProcess service(options);
        ::setenv("KIVO_ACCOUNT_HOST", service.Host().c_str(), 1);
        ::setenv("KIVO_API_HOST", service.Host().c_str(), 1);
        ::setenv("KIVO_CA_BUNDLE", service.CaPath().c_str(), 1);
        const fs::path folder = MakeFolder(home, files, bytes);
        QApplication app(argc, argv);
        status = mode == "engine" ? RunEngine(service, home, folder, files)
                                  : RunWindow(service, folder, files);
        if (std::getenv("KIVO_BENCH_REQUESTS")) {
            // What the service was asked, by method and query kind.
            std::map<std::string, int> kinds;
            for (const auto& r : service.Requests())
                ++kinds[r.method + " " + r.query.substr(0, r.query.find_first_of("&="))];
            for (const auto& [kind, count] : kinds)
                std::fprintf(stderr, "requests %-24s %d\n", kind.c_str(), count);
        }
    }
    std::error_code ec;
    fs::remove_all(home, ec);
    return status;
}
