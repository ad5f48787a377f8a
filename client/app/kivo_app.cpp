#include "kivo_app.h"

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>

#include <QApplication>
#include <QEventLoop>
#include <QFileInfo>
#include <QLineEdit>
#include <QProcess>

#include "app_icon.h"
#include "desktop/crash_handler.h"
#include "desktop/secret_vault.h"
#include "self_check.h"
#include "single_instance.h"
#include "skin/skin.h"
#include "ui/autostart_switch.h"
#include "ui/kivo_dlg.h"
#include "ui/login_dialog.h"
#include "ui/message_box.h"
#include "ui/message_router.h"
#include "ui/skin_dialog.h"
#include "usage_reporting.h"

#ifndef KIVO_PRODUCT_VERSION
#define KIVO_PRODUCT_VERSION "1.3.0.0"
#endif

namespace kivo::app {
namespace {

// The program's instance name; the socket of the first instance is named from it.
constexpr char kInstanceName[] = "{926B3754-45FA-484B-88CA-B5028C5187DB}";

}  // namespace

std::wstring ProductVersion() { return QStringLiteral(KIVO_PRODUCT_VERSION).toStdWString(); }

bool CKivoApp::ReadVersionInfo(std::wstring& fileVersion, std::wstring& productVersion) {
    fileVersion = ProductVersion();
    productVersion = ProductVersion();
    return !fileVersion.empty() && !productVersion.empty();
}

void CKivoApp::StartUpdater() {
    auto paths = IVQKernel::GetInstance()->GetAppPathPtr();
    const QString updater =
        QString::fromWCharArray(paths->GetAppDir()) + QStringLiteral("/Kivoupdate");
    const QFileInfo info(updater);
    if (info.isFile() && info.isExecutable()) {
        QProcess::startDetached(updater, {QStringLiteral("/tray")});
    }
}

int CKivoApp::Run(int argc, char** argv) {
    QApplication app(argc, argv);
    QApplication::setApplicationName(QStringLiteral("Kivo"));
    QApplication::setApplicationVersion(QString::fromStdWString(ProductVersion()));
    // The desktop entry and the icon of every window and of the tray.
    QApplication::setDesktopFileName(QString::fromLatin1(kDesktopFileName));
    QApplication::setWindowIcon(KivoAppIcon());

    // The kernel computes every path on its first use.
    auto kernel = IVQKernel::GetInstance();
    auto paths = kernel->GetAppPathPtr();
    if (qEnvironmentVariableIsSet("KIVO_SELF_CHECK")) return RunSelfCheck(*paths);
    std::wstring fileVersion;
    std::wstring productVersion = L"1.3.0.0";
    if (!ReadVersionInfo(fileVersion, productVersion)) productVersion = L"1.3.0.0";

    // Reported before the instance check, so a second start reports itself too.
    StartUsageReporting(L"ZULDocClient", productVersion, paths->GetDataDir());

    CSingleInstance instance(QString::fromLatin1(kInstanceName));
    if (!instance.Claim()) {
        StopUsageReporting();
        return 0;
    }
    QObject::connect(&instance, &CSingleInstance::activationRequested, [] {
        ui::CMessageRouter::BroadcastMessage(ui::CSkinDialog::ActivationMessage(), 0, 0);
    });

    QApplication::setApplicationDisplayName(QString::fromUtf16(ui::kDisplayName));
    StartUpdater();
    dsLoadSkin((std::wstring(paths->GetSkinDir()) + L"/KivoSkin.dat").c_str(), 1);
    kernel->GetLogPtr()->Open(paths->GetLogPath());
    desktop::InstallCrashHandler(paths->GetDebugPath());

    int exitCode = 0;
    {
        desktop::SecretVault vault;
        ui::CLoginDlg login(vault);
        if (login.exec() == QDialog::Accepted) {
            ui::CAutoStart::Query();
            exitCode = RunMainWindow(login.UserEdit()->text().toStdWString(), vault);
            // The transfer engine stops its workers and joins its threads before the program
            // ends; no transfer callback runs after this.
            CLOUD_DOC_UD::Uninitialize();
        }
    }
    StopUsageReporting();
    return exitCode;
}

int CKivoApp::RunMainWindow(const std::wstring& userName, desktop::PasswordVault& vault) {
    std::wstring account = userName;
    for (;;) {
        std::wstring next;
        {
            // The main window greets the user from the profile it loads itself; the name and
            // the keyring serve for signing in again when the session expires.
            ui::CKivoDlg main;
            main.SetSignInAccount(account, &vault);
            // Before the first show: the start-up turns the window into a tool window when
            // there is a notification area, and a window whose flags change while it is being
            // shown stays blank.
            main.InitDialog();
            // Shown without modality: on X11 the tray icon is a window of its own, and a modal
            // main window would block its clicks. The loop ends when the window ends (exit, or
            // another account signed in).
            QEventLoop loop;
            QObject::connect(&main, &QDialog::finished, &loop, &QEventLoop::quit);
            main.show();
            loop.exec();
            if (main.result() == ui::CKivoDlg::kSwitchAccount) next = main.SwitchedAccount();
        }  // the window's engine has stopped and joined its threads here
        if (next.empty()) return 0;
        ui::CKivoDlg::ForgetAccountData();
        account = next;
    }
}

}  // namespace kivo::app
