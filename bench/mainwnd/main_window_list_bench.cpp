// The main window's list after a large folder listing: the time from the listing's completion
// (CZULCaller::OnFileList with the answer, on a worker thread as a request's thread calls it)
// to the rebuilt list painted in a real CKivoDlg, shown offscreen with the real request layer,
// beside the time ParseFileList takes to read the same answer; and the memory the folder costs.
//   bench_mainwnd_list [children=10000] [rounds=9]
// No service is needed: the window's requests go to a closed loopback port and fail at once;
// the workspace and its root folder are put into the kernel's model by hand, and every round
// hands the same listing of the root to OnFileList, as a refresh of the folder would.

#include <VQKernel/VQKernel.h>
#include <caller/window_messages.h>
#include <caller/zul_caller.h>
#include <malloc.h>
#include <parse/response_parsers.h>
#include <stdlib.h>

#include <QDeadlineTimer>
#include <QEventLoop>
#include <QTimer>
#include <QTreeWidget>
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "counting_delegate.h"
#include "listing_text.h"
#include "paint_probe_app.h"
#include "platform/text.h"
#include "skin/skin.h"
#include "ui/kivo_dlg.h"
#include "ui/kivo_list_view.h"
#include "ui/message_router.h"

namespace {

using Clock = std::chrono::steady_clock;
using kivo::bench::CPaintProbeApp;

double Ms(Clock::duration d) { return std::chrono::duration<double, std::milli>(d).count(); }

double Median(std::vector<double> v) {
    std::sort(v.begin(), v.end());
    return v.empty() ? 0.0 : v[v.size() / 2];
}

double Min(const std::vector<double>& v) {
    return v.empty() ? 0.0 : *std::min_element(v.begin(), v.end());
}

// The process's resident set in MiB (VmRSS of /proc/self/status); 0 when unreadable.
double RssMiB() {
    std::ifstream status("/proc/self/status");
    for (std::string line; std::getline(status, line);) {
        if (line.rfind("VmRSS:", 0) == 0) return std::strtod(line.c_str() + 6, nullptr) / 1024.0;
    }
    return 0.0;
}

// The process's memory: the resident set, and what the allocator has handed out and not got
// back (every arena, and the chunks it maps alone), both in MiB. With `trim` the allocator
// first hands its free pages back, so that the resident set shows what is in use.
struct Memory {
    double rss = 0;
    double heap = 0;
};

Memory Measure(bool trim) {
    if (trim) ::malloc_trim(0);
    const struct mallinfo2 info = ::mallinfo2();
    return {RssMiB(), static_cast<double>(info.uordblks + info.hblkhd) / (1024.0 * 1024.0)};
}

// A private home, so that the kernel, the transfer engine and the log write nothing of the
// user's; the window's requests go to a loopback port where nothing listens.
std::string PrepareEnvironment() {
    char pattern[] = "/tmp/kivo-bench-mainwnd.XXXXXX";
    const char* made = ::mkdtemp(pattern);
    if (!made) return {};
    const std::string home = made;
    for (const char* sub : {"/data", "/config", "/cache", "/runtime"})
        std::filesystem::create_directories(home + sub);
    std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
    ::setenv("HOME", home.c_str(), 1);
    ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
    ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
    ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
    ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
    ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
    ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
    ::setenv("KIVO_ACCOUNT_HOST", "127.0.0.1:1", 1);
    ::setenv("KIVO_API_HOST", "127.0.0.1:1", 1);
    ::setenv("KIVO_CONNECT_TIMEOUT", "5", 1);
    return home;
}

// The workspace of the listing with its root folder, as the loading chain leaves them.
void AddWorkspaceAndRoot() {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard lock(kernel->GetModelLock());
    auto workspaces = kernel->GetWorkSpacePtr();
    WorkSpaceElement workspace;
    workspace.id = kivo::bench::kListingWorkspaceId;
    workspace.name = L"基准空间";
    workspaces->insertNode(workspace);
    auto root = std::make_shared<ZULFileInfo>();
    root->id = kivo::bench::kListingFolderId;
    root->workspaceId = kivo::bench::kListingWorkspaceId;
    root->fileName = L"基准空间";
    root->isFolder = true;
    workspaces->AddFileNode(root->workspaceId, root);
    workspaces->SetRootPathId(root->workspaceId, root->id);
}

// Drops the root's children from the model, as the refresh command does before it lists again.
void ForgetChildren() {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard lock(kernel->GetModelLock());
    if (CZULFileNode* root = kernel->GetWorkSpacePtr()->GetFileNode(
            kivo::bench::kListingWorkspaceId, kivo::bench::kListingFolderId))
        root->ClearChild();
}

bool WaitUntil(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QCoreApplication::processEvents(QEventLoop::AllEvents, 20);
    }
    return true;
}

struct Round {
    double parse = 0;       // ParseFileList alone (reference)
    double completion = 0;  // OnFileList called -> the window's refresh handler starts
    double handler = 0;     // the refresh handler (OnRefreshList)
    double paint = 0;       // handler end -> first viewport paint that draws cells
    double rebuild = 0;     // handler start -> painted
    double total = 0;       // OnFileList called -> painted
    int paints = 0;
};

int Run(CPaintProbeApp& app, int children, int rounds) {
    auto kernel = IVQKernel::GetInstance();
    auto paths = kernel->GetAppPathPtr();
    const std::wstring skin = std::wstring(paths->GetSkinDir()) + L"/KivoSkin.dat";
    if (dsLoadSkin(skin.c_str(), 1) != 0)
        std::fprintf(stderr, "note: the skin did not load (%s); the window is drawn plain\n",
                     kivo::platform::WideToUtf8(skin).c_str());
    {
        auto token = std::make_shared<TokenInfo>();
        token->access_token = "bench";
        std::lock_guard lock(kernel->GetModelLock());
        kernel->GetUsrPtr()->SetTokenInfo(token);
    }
    kernel->OnLogin();

    CZULCaller caller;
    kivo::ui::MainWindowSeams seams;
    seams.trayAvailable = [] { return false; };
    kivo::ui::CKivoDlg window(seams, &caller);
    window.InitDialog();
    window.show();
    kivo::ui::CKivoListView* list = window.List();
    auto* delegate = new kivo::bench::CCountingDelegate(list);
    list->setItemDelegate(delegate);
    app.Watch(&window, list->viewport(), delegate);

    // The loading chain's end, by hand: the workspace is listed in the tree and selected,
    // which lists its root (the request fails, the list is rebuilt empty).
    AddWorkspaceAndRoot();
    kivo::ui::CMessageRouter::PostMessage(window.GetSafeHwnd(), kivo::messages::WM_WORKSPACES_DONE,
                                          0, 0);
    const bool settled = WaitUntil(
        [&] {
            return window.Tree()->topLevelItemCount() == 1 && app.Refreshes() >= 1 &&
                   Clock::now() - app.LastMessage() > std::chrono::milliseconds(500);
        },
        30000);
    if (!settled || window.CurrentFolderId() != kivo::bench::kListingFolderId) {
        std::fprintf(stderr, "the window did not settle on the workspace's root\n");
        return 1;
    }

    const std::string utf8 = kivo::bench::MakeListing(children);
    const std::wstring listing = kivo::platform::Utf8ToWide(utf8);
    std::vector<Round> results;
    Memory before, first;
    std::wstring answer;  // the request's answer, which OnFileList reads
    for (int r = 0; r < rounds; ++r) {
        ForgetChildren();
        Round round;
        {
            std::vector<std::shared_ptr<ZULFileInfo>> files;
            const auto p0 = Clock::now();
            const unsigned long parsed = ParseFileList(0, files, listing);
            round.parse = Ms(Clock::now() - p0);
            if (parsed != 0 || files.size() != static_cast<size_t>(children)) {
                std::fprintf(stderr, "the listing was not read\n");
                return 1;
            }
        }
        answer = listing;
        if (r == 0) before = Measure(true);

        QEventLoop loop;
        QTimer::singleShot(60000, &loop, [&loop] { loop.exit(1); });
        app.Arm(&loop);
        Clock::time_point called;
        std::thread worker([&] {
            called = Clock::now();
            caller.OnFileList(0, answer, std::wstring());
        });
        const int timedOut = loop.exec();
        app.Disarm();
        worker.join();
        if (timedOut || !app.Painted() || list->GetItemCount() != children) {
            std::fprintf(stderr, "round %d: the list was not painted with %d items (%d shown)\n",
                         r + 1, children, list->GetItemCount());
            return 1;
        }
        if (r == 0) first = Measure(false);
        round.completion = Ms(app.HandlerStart() - called);
        round.handler = Ms(app.HandlerEnd() - app.HandlerStart());
        round.paint = Ms(app.PaintEnd() - app.HandlerEnd());
        round.rebuild = Ms(app.PaintEnd() - app.HandlerStart());
        round.total = Ms(app.PaintEnd() - called);
        round.paints = app.PaintsUntilCells();
        results.push_back(round);
        // Let the rest of the batched layout finish before the next round.
        QCoreApplication::processEvents();
    }
    const Memory last = Measure(false);
    const Memory trimmed = Measure(true);

    auto column = [&](double Round::*field) {
        std::vector<double> v;
        for (const Round& round : results) v.push_back(round.*field);
        return v;
    };
    const double parse = Median(column(&Round::parse));
    const double rebuild = Median(column(&Round::rebuild));
    const double total = Median(column(&Round::total));
    int paints = 0;
    for (const Round& round : results) paints = std::max(paints, round.paints);

    std::printf(
        "main window list after a listing of %d children (%.2f MB of JSON), %d rounds,\n"
        "real CKivoDlg offscreen %dx%d, list %dx%d\n",
        children, utf8.size() / 1e6, rounds, window.width(), window.height(),
        list->viewport()->width(), list->viewport()->height());
    std::printf("  %-58s %9s %9s\n", "step", "median", "min");
    auto row = [&](const char* name, double Round::*field) {
        const auto v = column(field);
        std::printf("  %-58s %6.2f ms %6.2f ms\n", name, Median(v), Min(v));
    };
    row("reference: ParseFileList (UTF-16 to UTF-8, read, records)", &Round::parse);
    row("OnFileList on a worker (parse, merge, post) -> handler", &Round::completion);
    row("WM_REFRESH_LIST handler (OnRefreshList, list reset)", &Round::handler);
    row("handler end -> first paint of the list with cells", &Round::paint);
    row("rebuild and paint: handler start -> painted", &Round::rebuild);
    row("whole span: OnFileList called -> painted", &Round::total);
    std::printf("  %-58s %6.2f    (goal <= 1)\n", "ratio rebuild and paint / parse",
                parse > 0 ? rebuild / parse : 0.0);
    std::printf("  %-58s %6.2f\n", "ratio whole span / parse (includes the parse itself)",
                parse > 0 ? total / parse : 0.0);
    std::printf("  viewport paints until the first with cells: at most %d\n", paints);
    std::printf("memory, the answer text (%.1f MiB) held throughout   VmRSS        heap in use\n",
                static_cast<double>(answer.capacity() * sizeof(wchar_t)) / (1024.0 * 1024.0));
    auto memoryRow = [&](const char* name, const Memory& m) {
        std::printf("  %-44s %6.1f MiB %+6.1f   %6.1f MiB %+6.1f\n", name, m.rss,
                    m.rss - before.rss, m.heap, m.heap - before.heap);
    };
    memoryRow("before the folder's items (list empty, trim)", before);
    memoryRow("folder shown, first round painted", first);
    memoryRow("folder shown, after every round", last);
    memoryRow("the same, free pages handed back (trim)", trimmed);
    return 0;
}

}  // namespace

int main(int argc, char** argv) {
    const int children = argc > 1 ? std::max(1, std::atoi(argv[1])) : 10000;
    const int rounds = argc > 2 ? std::max(1, std::atoi(argv[2])) : 9;
    const std::string home = PrepareEnvironment();
    if (home.empty()) {
        std::fprintf(stderr, "cannot make a private home below /tmp\n");
        return 1;
    }
    int result = 1;
    {
        int qtArgc = 1;
        CPaintProbeApp app(qtArgc, argv);
        IVQKernel::GetInstance()->GetLogPtr()->Open(
            kivo::platform::Utf8ToWide(home + "/bench.log").c_str());
        result = Run(app, children, rounds);
    }
    std::error_code ec;
    std::filesystem::remove_all(home, ec);
    return result;
}
