// The main window when the service refuses to renew the session: the login dialog over the
// window, signing in again as the same account, another account refused, and cancel.

#include <VQKernel/VQKernel.h>
#include <ZUL.UploadDownload/ZUL.UploadDownload.h>
#include <caller/window_messages.h>

#include <QLabel>
#include <QLineEdit>
#include <QPushButton>
#include <QTest>
#include <QTreeWidget>
#include <atomic>
#include <filesystem>
#include <fstream>

#include "../memory_vault.h"
#include "../test_environment.h"
#include "main_window_fixture.h"
#include "platform/text.h"
#include "ui/kivo_list_view.h"
#include "ui/login_dialog.h"
#include "ui/message_router.h"
#include "ui/trans_list_dlg.h"

namespace kivo::test {
namespace {

using kivo::testing::DevServiceProcess;
using kivo::ui::CKivoDlg;
using kivo::ui::CLoginDlg;
using kivo::ui::CMessageRouter;
using kivo::ui::CTransListDlg;

std::string KernelToken() {
    auto kernel = IVQKernel::GetInstance();
    std::lock_guard lock(kernel->GetModelLock());
    auto info = kernel->GetUsrPtr()->GetTokenInfo();
    return info ? info->access_token : std::string();
}

class SessionExpiryTest : public MainWindowTest {
protected:
    // A signed-in window, hidden in the tray as it usually is when a transfer's token runs
    // out.
    void StartHiddenWindow() {
        StartWindow();
        window_->SetSignInAccount(L"demo", &vault_);
        window_->hide();
        ASSERT_FALSE(window_->isVisible());
    }

    void PostExpired() {
        CMessageRouter::PostMessage(window_->GetSafeHwnd(), kivo::messages::WM_SESSION_EXPIRED, 401,
                                    0);
    }

    // Waits for the dialog that the message opens.
    CLoginDlg* WaitForDialog() {
        CLoginDlg* dialog = nullptr;
        WaitFor([&] {
            dialog = window_->SessionDlg();
            return dialog && dialog->isVisible() && dialog->KeyringIdle();
        });
        return dialog;
    }

    // Sign-ins and refreshes the service received since the last ClearRequests().
    static int TokenRequests() {
        int count = 0;
        for (const auto& request : service_->Requests())
            if (request.path.find("/oauth2/token") != std::string::npos) ++count;
        return count;
    }

    int OpenDialogs() const {
        int shown = 0;
        for (CLoginDlg* dialog : window_->findChildren<CLoginDlg*>())
            if (dialog->isVisible()) ++shown;
        return shown;
    }

    MemoryVault vault_;
};

TEST_F(SessionExpiryTest, SigningInAgainAsTheSameUserRenewsTheSession) {
    StartHiddenWindow();
    PostExpired();
    CLoginDlg* dialog = WaitForDialog();
    ASSERT_TRUE(dialog) << "no login dialog after the session expired";
    // Over the window, which came up from the tray to carry it.
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(dialog->parentWidget(), window_.get());
    EXPECT_EQ(dialog->UserEdit()->text(), QStringLiteral("demo"));
    EXPECT_TRUE(dialog->ReasonLine()->isVisibleTo(dialog));
    EXPECT_EQ(dialog->ReasonLine()->text(), QStringLiteral("登录已过期，请重新登录"));
    EXPECT_FALSE(dialog->ReasonLine()->accessibleName().isEmpty());

    // Further refusals while it is open ask nothing more.
    PostExpired();
    PostExpired();
    QTest::qWait(100);
    EXPECT_EQ(window_->SessionDlg(), dialog);
    EXPECT_EQ(OpenDialogs(), 1);

    service_->ClearRequests();
    dialog->PasswordEdit()->setText(QString::fromUtf8(DevServiceProcess::kDemoPassword));
    dialog->LoginButton()->click();
    ASSERT_TRUE(WaitFor([&] { return window_->SessionDlg() == nullptr; }))
        << "the dialog never closed after signing in";
    EXPECT_EQ(TokenRequests(), 1);

    const std::string fresh = KernelToken();
    EXPECT_FALSE(fresh.empty());
    EXPECT_NE(fresh, token_);
    ASSERT_FALSE(transferTokens_.empty()) << "the transfer engine never got the new token";
    EXPECT_EQ(kivo::platform::WideToUtf8(transferTokens_.back()), fresh);
    // The folder on show is listed again, with the new session.
    EXPECT_TRUE(WaitFor([&] { return ListingRequests() >= 1; }));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->result(), 0);

    // A later refusal can ask again.
    PostExpired();
    EXPECT_TRUE(WaitForDialog());
}

TEST_F(SessionExpiryTest, CancelKeepsTheWindowAndTheNextRefusalAsksAgain) {
    StartHiddenWindow();
    PostExpired();
    CLoginDlg* dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    service_->ClearRequests();
    dialog->reject();
    ASSERT_TRUE(WaitFor([&] { return window_->SessionDlg() == nullptr; }));
    EXPECT_TRUE(window_->isVisible());
    EXPECT_EQ(window_->result(), 0);
    EXPECT_TRUE(transferTokens_.empty());
    EXPECT_EQ(KernelToken(), token_);
    EXPECT_EQ(TokenRequests(), 0);

    // The next refusal asks again.
    PostExpired();
    CLoginDlg* again = WaitForDialog();
    ASSERT_TRUE(again);
    EXPECT_EQ(again->UserEdit()->text(), QStringLiteral("demo"));
    EXPECT_EQ(OpenDialogs(), 1);
}

// Without a vault of the caller's the window uses one of its own; a login dialog closed just
// before the window goes (its deletion still pending) must not outlive that vault.
TEST_F(SessionExpiryTest, TheWindowGoesRightAfterItsDialogWithItsOwnVault) {
    StartWindow();
    window_->SetSignInAccount(L"demo", nullptr);
    PostExpired();
    CLoginDlg* dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    dialog->reject();
    window_.reset();  // crashed here when the dialog outlived the window's vault
    SUCCEED();
}

// Another account signs in: the window ends for it, and the next window (as the program makes
// it) shows that account's workspaces only.
TEST_F(SessionExpiryTest, AnotherAccountStartsTheWindowOverOnItsOwnData) {
    service_->CreateUser("second", "second-secret", "Second User");
    const std::string space = service_->CreateWorkspace("second", "Second Space");
    service_->PutFile(service_->IssueToken("second"), space, "", "second.txt", "2");
    StartHiddenWindow();
    PostExpired();
    CLoginDlg* dialog = WaitForDialog();
    ASSERT_TRUE(dialog);
    dialog->UserEdit()->setText(QStringLiteral("second"));
    dialog->PasswordEdit()->setText(QStringLiteral("second-secret"));
    dialog->LoginButton()->click();
    ASSERT_TRUE(WaitFor([&] { return window_->result() == CKivoDlg::kSwitchAccount; }))
        << "the window did not end for the other account";
    EXPECT_EQ(window_->SwitchedAccount(), L"second");
    EXPECT_FALSE(window_->isVisible());
    // The new token is the other account's; the engine of this window was never given it.
    EXPECT_NE(KernelToken(), token_);
    EXPECT_TRUE(transferTokens_.empty());

    window_.reset();
    CKivoDlg::ForgetAccountData();
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        EXPECT_EQ(kernel->GetWorkSpacePtr()->GetCount(), 0u);
    }
    service_->ClearRequests();
    StartWindow(true, 1);
    EXPECT_EQ(window_->Tree()->topLevelItem(0)->text(0), QStringLiteral("Second Space"));
    EXPECT_EQ(RowTexts(), QStringList{QStringLiteral("second.txt")});
    EXPECT_TRUE(window_->Greeting()->text().contains(QStringLiteral("second"), Qt::CaseInsensitive))
        << window_->Greeting()->text().toStdString();
}

// The session runs out while a file is queued for upload: the service refuses the upload's
// token and the refresh, the login dialog comes up, and once the user has signed in again the
// upload goes on by itself and its file reaches the list.
TEST_F(SessionExpiryTest, AfterSigningInAgainAWaitingUploadCompletes) {
    StartWindow();
    window_->SetSignInAccount(L"demo", &vault_);
    SelectWorkspace("Engineering");
    OpenFolderRow("logs", "build.log");

    std::atomic<int> refused{0};
    QObject::connect(
        window_->TransList(), &CTransListDlg::TransferEnded, window_.get(),
        [&](int taskType, bool failed, const QString& name) {
            if (taskType == 0 && failed && name == QStringLiteral("held.txt")) ++refused;
        },
        Qt::DirectConnection);
    const auto [expired, refresh] = service_->IssueTokenPair(DevServiceProcess::kDemoUser, 0);
    {
        auto kernel = IVQKernel::GetInstance();
        std::lock_guard lock(kernel->GetModelLock());
        auto token = std::make_shared<TokenInfo>();
        token->access_token = expired;
        token->refresh_token = "revoked-" + refresh;  // the service refuses to renew it
        kernel->GetUsrPtr()->SetTokenInfo(token);
    }
    CLOUD_DOC_UD::SetAccessToken(kivo::platform::Utf8ToWide(expired).c_str());

    const std::filesystem::path local =
        std::filesystem::path(TestHome()) / "session-upload" / "held.txt";
    std::filesystem::create_directories(local.parent_path());
    std::ofstream(local, std::ios::binary) << std::string(70000, 'h');
    nextFiles_ = {QString::fromStdString(local.string())};
    window_->OnCommand(CKivoDlg::kIdUpload);

    CLoginDlg* dialog = WaitForDialog();
    ASSERT_TRUE(dialog) << "no login dialog after the refresh was refused";
    ASSERT_TRUE(WaitFor([&] { return refused.load() >= 1; })) << "the upload was never refused";
    EXPECT_LT(window_->List()->FindItem(QStringLiteral("held.txt")), 0);

    dialog->PasswordEdit()->setText(QString::fromUtf8(DevServiceProcess::kDemoPassword));
    dialog->LoginButton()->click();
    ASSERT_TRUE(WaitFor([&] { return window_->SessionDlg() == nullptr; }));
    EXPECT_GE(WaitForRow(QStringLiteral("held.txt")), 0)
        << "the upload did not go on after signing in again";
    EXPECT_EQ(refused.load(), 1);
    EXPECT_TRUE(window_->TransList()->AreAllTransfersDone());
}

}  // namespace
}  // namespace kivo::test
