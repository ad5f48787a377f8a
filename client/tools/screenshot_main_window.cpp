/*
 * Starts a local development service seeded with demo data and points the program at it by setting
 * the account host, API host and CA bundle in the environment. It then reloads both deployment
 * readers and gives the kernel a token for the demo user. Next it drives a real main window: it
 * waits for the tree, selects a workspace, opens two folders, downloads one file and grabs the
 * window, its list menu, the name dialog, the about box and the session-expired login. The order
 * matters: the environment goes before the reloads, and the token goes in before the window is
 * built. WaitFor pumps the event loop for every wait.
 */
#include "screenshot_main_window.h"

#include <VQKernel/VQKernel.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <QLineEdit>
#include <QMenu>
#include <QPainter>
#include <QTreeWidget>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <memory>
#include <stdexcept>

#include "caller/window_messages.h"
#include "devservice/testing/devservice_process.h"
#include "platform/deployment.h"
#include "ui/about_dlg.h"
#include "ui/gtip_wnd.h"
#include "ui/input_dir_name_dlg.h"
#include "ui/kivo_dlg.h"
#include "ui/kivo_list_view.h"
#include "ui/login_dialog.h"
#include "ui/message_router.h"

extern "C" void ZULCoreReloadDeploymentForTesting();

namespace {

// Polls `done` and runs pending events for up to 50 ms between polls. It returns false once `ms`
// (default 20 s) has passed. Given a predicate that never holds, it is a fixed pause that keeps
// painting and queued calls going.
bool WaitFor(const std::function<bool()>& done, int ms = 20000) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        QApplication::processEvents(QEventLoop::AllEvents, 50);
    }
    return true;
}

bool Write(const QPixmap& pixmap, const QString& path) {
    const bool ok = pixmap.save(path, "PNG");
    std::printf("%s %s\n", ok ? "wrote" : "FAILED", qPrintable(path));
    return ok;
}

// Every top-level item whose first column matches becomes current in turn, so the last match wins.
// With no match the selection is unchanged.
void Select(QTreeWidget* tree, const QString& name) {
    for (int i = 0; i < tree->topLevelItemCount(); ++i)
        if (tree->topLevelItem(i)->text(0) == name) tree->setCurrentItem(tree->topLevelItem(i));
}

// Waits for `name` to appear in the list, opens that row, then waits until `child` is listed. It
// returns false if either wait times out.
bool OpenRow(kivo::ui::CKivoDlg& window, const QString& name, const QString& child) {
    int row = -1;
    if (!WaitFor([&] { return (row = window.List()->FindItem(name)) >= 0; })) return false;
    window.OpenItem(row);
    return WaitFor([&] { return window.List()->FindItem(child) >= 0; });
}

}  // namespace

bool SaveMainWindowShots(const QString& out) {
    std::unique_ptr<kivo::testing::DevServiceProcess> service;
    // The service object throws when the process cannot be started; that ends the shots with false
    // before any environment is changed.
    try {
        kivo::testing::DevServiceOptions options;
        options.seed_demo = true;
        service = std::make_unique<kivo::testing::DevServiceProcess>(options);
    } catch (const std::exception& e) {
        std::fprintf(stderr, "the local service did not start: %s\n", e.what());
        return false;
    }
    ::setenv("KIVO_ACCOUNT_HOST", service->Host().c_str(), 1);
    ::setenv("KIVO_API_HOST", service->Host().c_str(), 1);
    ::setenv("KIVO_CA_BUNDLE", service->CaPath().c_str(), 1);
    // Both reloads run after the setenv calls so they read the new hosts and CA bundle.
    kivo::platform::ReloadDeploymentForTesting();
    ZULCoreReloadDeploymentForTesting();
    {
        auto token = std::make_shared<TokenInfo>();
        token->access_token = service->IssueToken(kivo::testing::DevServiceProcess::kDemoUser);
        auto kernel = IVQKernel::GetInstance();
        // The token is swapped under the kernel's model lock, because other threads read the user
        // model.
        std::lock_guard lock(kernel->GetModelLock());
        kernel->GetUsrPtr()->SetTokenInfo(token);
    }

    kivo::ui::MainWindowSeams seams;
    seams.trayAvailable = [] { return true; };
    // With trayAvailable forced to true, the window takes the path it uses when a system tray
    // exists.
    kivo::ui::CKivoDlg window(seams);
    window.resize(1080, 680);
    window.InitDialog();
    window.show();
    // Waits until the tree holds exactly three top-level items.
    bool ok = WaitFor([&] { return window.Tree()->topLevelItemCount() == 3; });
    Select(window.Tree(), QStringLiteral("产品设计部"));
    ok = ok && OpenRow(window, QStringLiteral("设计稿"), QStringLiteral("v1"));
    ok = ok && OpenRow(window, QStringLiteral("v1"), QStringLiteral("交互说明.docx"));
    // One downloaded file, to show its icon.
    if (ok) {
        window.List()->SelectItem(window.List()->FindItem(QStringLiteral("交互说明.docx")));
        window.OnCommand(kivo::ui::CKivoDlg::kIdDownload);
        // The wait ends once the downloaded file's row reports an image index of at least 32.
        ok = WaitFor([&] {
            const int row = window.List()->FindItem(QStringLiteral("交互说明.docx"));
            return row >= 0 && window.List()->GetItemImage(row) >= 32;
        });
        window.List()->SelectItem(window.List()->FindItem(QStringLiteral("首页.svg")));
    }
    // All checks short-circuit through `ok`, so a failed step skips the later waits and ends with
    // the message below.
    ok = ok && WaitFor([&] { return window.TipWnd() && window.TipWnd()->isVisible(); });
    if (!ok) {
        std::fprintf(stderr, "the main window did not load the demo account\n");
        return false;
    }
    WaitFor([] { return false; }, 300);  // let the last paints land
    bool written = Write(window.grab(), out + QStringLiteral("/main-window.png"));

    // The list's menu over the window, where a right click on a file opens it.
    {
        QMenu* menu = window.ListMenu();
        // A popup is its own window and is missing from the window's grab. Its grab is painted
        // onto a copy of the window at the same point (420, 230) where it was popped up.
        menu->popup(window.mapToGlobal(QPoint(420, 230)));
        WaitFor([] { return false; }, 200);
        QPixmap shot = window.grab();
        QPainter painter(&shot);
        painter.drawPixmap(QPoint(420, 230), menu->grab());
        painter.end();
        menu->hide();
        written &= Write(shot, out + QStringLiteral("/main-window-menu.png"));
    }
    {
        kivo::ui::CInputDirNameDlg dialog(&window);
        dialog.SetName(L"新建文件夹");
        dialog.show();
        dialog.NameEdit()->setFocus();
        WaitFor([] { return false; }, 200);
        written &= Write(dialog.grab(), out + QStringLiteral("/name-dialog.png"));
        dialog.hide();
    }
    {
        kivo::ui::CAboutDlg about(&window);
        about.show();
        WaitFor([] { return false; }, 200);
        written &= Write(about.grab(), out + QStringLiteral("/about.png"));
        about.hide();
    }
    // The session's renewal refused: the login dialog over the window, with its reason.
    {
        // Posts the expiry message with 401 as though the renewal had been refused. The wait then
        // needs the dialog to be created, visible and done with the keyring before grabbing.
        window.SetSignInAccount(L"demo", nullptr);
        kivo::ui::CMessageRouter::PostMessage(window.GetSafeHwnd(),
                                              kivo::messages::WM_SESSION_EXPIRED, 401, 0);
        kivo::ui::CLoginDlg* dialog = nullptr;
        const bool shown = WaitFor([&] {
            dialog = window.SessionDlg();
            return dialog && dialog->isVisible() && dialog->KeyringIdle();
        });
        if (shown) {
            WaitFor([] { return false; }, 300);
            QPixmap shot = window.grab();
            QPainter painter(&shot);
            const QPixmap over = dialog->grab();
            // Dims the whole grab with black at alpha 60, then centres the dialog on it. For
            // example, a 400×300 dialog over a 1080×680 grab lands at (340, 190).
            painter.fillRect(shot.rect(), QColor(0, 0, 0, 60));
            painter.drawPixmap((shot.width() - over.width()) / 2,
                               (shot.height() - over.height()) / 2, over);
            painter.end();
            written &= Write(shot, out + QStringLiteral("/session-expired.png"));
            // Rejecting the dialog closes it before OnExit runs.
            dialog->reject();
        } else {
            std::fprintf(stderr, "the session's login dialog did not show\n");
            written = false;
        }
    }
    window.OnExit();
    // Only the writes count from here on; a window that failed to load has already returned false.
    return written;
}
