// The login dialog against the local service: the three outcomes of a sign-in, and the
// saved login with the remember box on and off.

#include <VQKernel/VQKernel.h>
#include <gtest/gtest.h>
#include <sqlite3.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPushButton>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <memory>
#include <sstream>

#include "devservice/testing/devservice_process.h"
#include "memory_vault.h"
#include "platform/deployment.h"
#include "platform/text.h"
#include "test_environment.h"
#include "ui/login_dialog.h"

// The REST client keeps its own copy of the deployment settings.
extern "C" void ZULCoreReloadDeploymentForTesting();

namespace {

using kivo::testing::DevServiceOptions;
using kivo::testing::DevServiceProcess;
using kivo::ui::CLoginDlg;

// The saved login as read back from the configuration database. present stays false, and save and
// autoLogin stay -1, when the database cannot be opened or holds no row 0.
struct LoginRow {
    bool present = false;
    std::string user;
    std::string password;
    int save = -1;
    int autoLogin = -1;
};

// The configuration database the dialog writes, at the path the kernel's path object reports; the
// helpers below open it directly with SQLite.
std::wstring ConfigDbPath() { return IVQKernel::GetInstance()->GetAppPathPtr()->GetAppCfgDbPath(); }

LoginRow ReadLoginRow() {
    LoginRow row;
    sqlite3* db = nullptr;
    // A failed open can still leave a handle to release, so it is closed before the empty row is
    // returned.
    if (sqlite3_open(kivo::platform::WideToUtf8(ConfigDbPath()).c_str(), &db) != SQLITE_OK) {
        sqlite3_close(db);
        return row;
    }
    sqlite3_stmt* stmt = nullptr;
    // Only row 0 is read. A missing table fails prepare and a missing row fails step, and either
    // leaves present false.
    if (sqlite3_prepare_v2(
            db, "SELECT F_USRNAME,F_PSW,F_SAVE,F_AUTOLOGIN FROM T_KIVO_LOGIN WHERE F_ID=0", -1,
            &stmt, nullptr) == SQLITE_OK &&
        sqlite3_step(stmt) == SQLITE_ROW) {
        row.present = true;
        // NULL columns read as empty strings, so no string is built from a null pointer.
        auto text = [&](int c) {
            const unsigned char* t = sqlite3_column_text(stmt, c);
            return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
        };
        row.user = text(0);
        row.password = text(1);
        row.save = sqlite3_column_int(stmt, 2);
        row.autoLogin = sqlite3_column_int(stmt, 3);
    }
    // Reached on every path after a successful open; finalizing a statement that never prepared
    // does nothing in SQLite.
    sqlite3_finalize(stmt);
    sqlite3_close(db);
    return row;
}

// Plants a saved login the way an earlier run would have left it, before any dialog exists. The
// table is therefore created here when the database is new.
void WriteLoginRow(const std::string& user, const std::string& password, int save) {
    sqlite3* db = nullptr;
    sqlite3_open(kivo::platform::WideToUtf8(ConfigDbPath()).c_str(), &db);
    sqlite3_exec(db,
                 "CREATE TABLE IF NOT EXISTS [T_KIVO_LOGIN]([F_ID] INT PRIMARY KEY,[F_USRNAME] "
                 "TEXT,[F_PSW] TEXT,"
                 "[F_SAVE] INT,[F_AUTOLOGIN] INT);",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* stmt = nullptr;
    // REPLACE overwrites row 0 when it exists, and auto-login is always written as 0.
    sqlite3_prepare_v2(db, "REPLACE INTO T_KIVO_LOGIN VALUES(0,?,?,?,0)", -1, &stmt, nullptr);
    sqlite3_bind_text(stmt, 1, user.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_text(stmt, 2, password.c_str(), -1, SQLITE_TRANSIENT);
    sqlite3_bind_int(stmt, 3, save);
    sqlite3_step(stmt);
    sqlite3_finalize(stmt);
    sqlite3_close(db);
}

// Deleting the file starts each case with no saved login.
void RemoveConfigDb() { std::remove(kivo::platform::WideToUtf8(ConfigDbPath()).c_str()); }

// Set once per suite in SetUpTestSuite. ReadLog reads the whole file, so assertions see everything
// logged so far in the suite.
std::wstring g_logPath;

std::string ReadLog() {
    std::ifstream in(kivo::platform::WideToUtf8(g_logPath));
    std::stringstream text;
    text << in.rdbuf();
    return text.str();
}

// Points both the account host and the API host at one address. It then reloads the deployment
// settings of the platform layer and of the REST client, so neither keeps the old host.
void PointDeploymentAt(const std::string& host, const std::string& ca) {
    ::setenv("KIVO_ACCOUNT_HOST", host.c_str(), 1);
    ::setenv("KIVO_API_HOST", host.c_str(), 1);
    ::setenv("KIVO_CA_BUNDLE", ca.c_str(), 1);
    ::setenv("KIVO_CONNECT_TIMEOUT", "5", 1);
    kivo::platform::ReloadDeploymentForTesting();
    ZULCoreReloadDeploymentForTesting();
}

class LoginDialogTest : public ::testing::Test {
protected:
    // One service process serves the whole suite; seed_demo gives it the demo account the cases
    // sign in with.
    static void SetUpTestSuite() {
        DevServiceOptions options;
        options.seed_demo = true;
        service_ = new DevServiceProcess(options);
        g_logPath = kivo::test::OpenPrivateLog();
    }
    static void TearDownTestSuite() {
        delete service_;
        service_ = nullptr;
    }
    // SignInOutcomes repoints the deployment at a dead port, so every test first points back at
    // the service. It also drops any token from an earlier sign-in and removes the saved login.
    void SetUp() override {
        PointDeploymentAt(service_->Host(), service_->CaPath());
        IVQKernel::GetInstance()->GetUsrPtr()->SetTokenInfo(nullptr);
        RemoveConfigDb();
    }

    // Types the credentials, presses the button and waits for the outcome.
    void SignIn(CLoginDlg& dialog, const QString& user, const QString& password, bool remember) {
        // InitDialog runs on each call, which lets a test sign in twice with one dialog.
        dialog.InitDialog();
        dialog.UserEdit()->setText(user);
        dialog.PasswordEdit()->setText(password);
        dialog.RememberBox()->setChecked(remember);
        // -1 is neither Accepted (1) nor Rejected (0), so a result left over from an earlier try
        // cannot end the wait below.
        dialog.setResult(-1);
        dialog.LoginButton()->click();
        // Only one request at a time: the button stays disabled until the answer.
        EXPECT_FALSE(dialog.LoginButton()->isEnabled());
        // The wait ends on either outcome: Accepted on success, or a visible error line on
        // failure. A timeout fails the test.
        ASSERT_TRUE(kivo::test::WaitFor([&] {
            return dialog.result() == QDialog::Accepted || dialog.ErrorLine()->isVisibleTo(&dialog);
        }));
    }

    // Static and shared by every test; vault_ is a member, so each test gets a fresh one.
    static DevServiceProcess* service_;
    kivo::test::MemoryVault vault_;
};

DevServiceProcess* LoginDialogTest::service_ = nullptr;

TEST_F(LoginDialogTest, SignInOutcomes) {
    struct Case {
        const char* name;
        bool reachable;
        const char* user;
        const char* password;
        bool accepted;
        const char* errorText;  // shown in the error line when not accepted
    };
    // Both credential errors show the same text, so the dialog never tells an unknown name from a
    // wrong password. Only the unreachable host shows a different text.
    const Case cases[] = {
        {"wrong password", true, "demo", "not-the-password", false, "用户名或密码错误"},
        {"unknown user", true, "nobody", "kivo-demo", false, "用户名或密码错误"},
        {"unreachable host", false, "demo", "kivo-demo", false, "登陆失败"},
        {"demo account", true, "demo", "kivo-demo", true, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // A port that nobody listens on: the request fails to connect.
        PointDeploymentAt(c.reachable ? service_->Host() : std::string("127.0.0.1:1"),
                          service_->CaPath());
        // Reset per case as in SetUp, so a token or row left by an earlier case cannot satisfy a
        // later check.
        IVQKernel::GetInstance()->GetUsrPtr()->SetTokenInfo(nullptr);
        RemoveConfigDb();

        CLoginDlg dialog(vault_);
        SignIn(dialog, QString::fromUtf8(c.user), QString::fromUtf8(c.password), true);
        auto token = IVQKernel::GetInstance()->GetUsrPtr()->GetTokenInfo();
        if (c.accepted) {
            EXPECT_EQ(dialog.result(), QDialog::Accepted);
            ASSERT_TRUE(token);
            // After success the kernel's user object holds a non-empty access token, and row 0
            // names the user.
            EXPECT_FALSE(token->access_token.empty());
            const LoginRow row = ReadLoginRow();
            EXPECT_TRUE(row.present);
            EXPECT_EQ(row.user, c.user);
        } else {
            EXPECT_NE(dialog.result(), QDialog::Accepted);
            EXPECT_EQ(dialog.ErrorLine()->text().toStdString(), c.errorText);
            EXPECT_TRUE(dialog.LoginButton()->isEnabled());
            // The token may be absent or empty, but it must not hold an access token after a
            // failure.
            EXPECT_FALSE(token && !token->access_token.empty());
            // A failed try never writes the saved login.
            EXPECT_FALSE(ReadLoginRow().present);
        }
    }
}

// The second click reuses the dialog without InitDialog. result is still -1 from SignIn, so only a
// real acceptance ends the wait.
TEST_F(LoginDialogTest, AFailedTryThenASuccessfulOneOnTheSameDialog) {
    CLoginDlg dialog(vault_);
    SignIn(dialog, QStringLiteral("demo"), QStringLiteral("bad"), true);
    EXPECT_EQ(dialog.ErrorLine()->text(), QStringLiteral("用户名或密码错误"));
    dialog.PasswordEdit()->setText(QStringLiteral("kivo-demo"));
    dialog.LoginButton()->click();
    ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.result() == QDialog::Accepted; }));
}

TEST_F(LoginDialogTest, RememberBoxDecidesWhetherThePasswordComesBack) {
    const std::string host = service_->Host();
    struct Case {
        bool remember;
        const char* passwordShownNextTime;
    };
    const Case cases[] = {{true, "kivo-demo"}, {false, ""}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.remember ? "remember on" : "remember off");
        RemoveConfigDb();
        {
            CLoginDlg dialog(vault_);
            SignIn(dialog, QStringLiteral("demo"), QStringLiteral("kivo-demo"), c.remember);
            ASSERT_EQ(dialog.result(), QDialog::Accepted);
            ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.KeyringIdle(); }));
        }
        const LoginRow row = ReadLoginRow();
        ASSERT_TRUE(row.present);
        EXPECT_EQ(row.user, "demo");
        EXPECT_EQ(row.password, "");  // never the password itself
        EXPECT_EQ(row.save, c.remember ? 1 : 0);
        EXPECT_EQ(row.autoLogin, 0);
        // The vault keys entries by user and account host. A count of 0 in the second case, after
        // the first case stored an entry, shows that signing in with the box off removes it.
        EXPECT_EQ(vault_.Count("demo", host), c.remember ? 1u : 0u);
        // The configuration database is the user's alone.
        EXPECT_EQ(std::filesystem::status(kivo::platform::WideToUtf8(ConfigDbPath())).permissions(),
                  std::filesystem::perms::owner_read | std::filesystem::perms::owner_write);

        // The next start shows what was saved.
        CLoginDlg next(vault_);
        // A second dialog on the same database and vault stands for the next start of the program.
        next.InitDialog();
        ASSERT_TRUE(kivo::test::WaitFor([&] { return next.KeyringIdle(); }));
        EXPECT_EQ(next.UserEdit()->text(), QStringLiteral("demo"));
        EXPECT_EQ(next.PasswordEdit()->text().toStdString(), c.passwordShownNextTime);
        EXPECT_EQ(next.RememberBox()->isChecked(), c.remember);
    }
}

TEST_F(LoginDialogTest, SavedRowsAreLoadedAsTheyWereWritten) {
    struct Case {
        const char* name;
        bool row;
        const char* user;
        const char* columnPassword;
        int save;
        const char* keyringPassword;
        const char* shownUser;
        const char* shownPassword;
        bool ticked;
    };
    // Older rows keep the password in the F_PSW column, and it is shown only when save is 1. With
    // no row at all, the fields are empty and the box is ticked.
    const Case cases[] = {
        {"no row: empty fields, box ticked", false, "", "", 0, nullptr, "", "", true},
        {"not remembered: name only", true, "demo", "", 0, "kivo-demo", "demo", "", false},
        {"remembered in the keyring", true, "demo", "", 1, "kivo-demo", "demo", "kivo-demo", true},
        {"an older row with the password in it", true, "demo", "old-secret", 1, nullptr, "demo",
         "old-secret", true},
        {"an older row not remembered", true, "demo", "old-secret", 0, nullptr, "demo", "", false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveConfigDb();
        // Clears entries left by earlier cases, so only this case's keyring password can fill the
        // field.
        vault_.Clear();
        if (c.row) WriteLoginRow(c.user, c.columnPassword, c.save);
        // Stored under the service's host, which is the host the dialog looks up with.
        if (c.keyringPassword) vault_.Put(c.user, service_->Host(), c.keyringPassword);
        CLoginDlg dialog(vault_);
        dialog.InitDialog();
        ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.KeyringIdle(); }));
        EXPECT_EQ(dialog.UserEdit()->text().toStdString(), c.shownUser);
        EXPECT_EQ(dialog.PasswordEdit()->text().toStdString(), c.shownPassword);
        EXPECT_EQ(dialog.RememberBox()->isChecked(), c.ticked);
    }
}

// Signing in again inside a session: the session's account is offered, with its remembered
// password, and never the saved login of another account.
TEST_F(LoginDialogTest, SigningInAgainOffersOnlyTheSessionsAccount) {
    struct Case {
        const char* name;
        const char* savedUser;
        const char* shownPassword;
    };
    const Case cases[] = {
        {"the session's account was saved last", "demo", "kivo-demo"},
        {"another account was saved last", "other", ""},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        RemoveConfigDb();
        vault_.Clear();
        // Row 0 names savedUser with the box ticked, and the vault holds a password for that same
        // user.
        WriteLoginRow(c.savedUser, "", 1);
        vault_.Put(c.savedUser, service_->Host(), "kivo-demo");
        CLoginDlg dialog(vault_);
        // Set before InitDialog. The dialog then shows the session's user whatever row 0 names,
        // and takes a password only from that user's vault entry, so the other-account case shows
        // none.
        dialog.SetSessionUser(L"demo");
        dialog.SetReason(QStringLiteral("登录已过期，请重新登录"));
        dialog.InitDialog();
        ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.KeyringIdle(); }));
        EXPECT_EQ(dialog.UserEdit()->text().toStdString(), "demo");
        EXPECT_EQ(dialog.PasswordEdit()->text().toStdString(), c.shownPassword);
        EXPECT_TRUE(dialog.ReasonLine()->isVisibleTo(&dialog));
    }
    // Without a reason the line stays hidden.
    CLoginDlg plain(vault_);
    plain.InitDialog();
    EXPECT_FALSE(plain.ReasonLine()->isVisibleTo(&plain));
}

TEST_F(LoginDialogTest, WithoutAKeyringTheNameIsSavedAndTheLogSaysWhy) {
    // The vault reports that no keyring service is available.
    vault_.SetAvailable(false);
    CLoginDlg dialog(vault_);
    SignIn(dialog, QStringLiteral("demo"), QStringLiteral("kivo-demo"), true);
    ASSERT_EQ(dialog.result(), QDialog::Accepted);
    ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.KeyringIdle(); }));
    const LoginRow row = ReadLoginRow();
    EXPECT_EQ(row.user, "demo");
    EXPECT_EQ(row.password, "");
    // The log must say why the password was not kept, and must contain neither the password nor
    // this sign-in's access token.
    const std::string log = ReadLog();
    EXPECT_NE(log.find("no keyring service answers"), std::string::npos);
    EXPECT_EQ(log.find("kivo-demo"), std::string::npos) << "the password reached the log";
    EXPECT_EQ(log.find(IVQKernel::GetInstance()->GetUsrPtr()->GetTokenInfo()->access_token),
              std::string::npos)
        << "the token reached the log";

    CLoginDlg next(vault_);
    next.InitDialog();
    ASSERT_TRUE(kivo::test::WaitFor([&] { return next.KeyringIdle(); }));
    EXPECT_EQ(next.UserEdit()->text(), QStringLiteral("demo"));
    EXPECT_TRUE(next.PasswordEdit()->text().isEmpty());
    vault_.SetAvailable(true);
}

// A token answer the client cannot use (200 without a refresh token) still holds an access
// token: the log gets the status and the result code, never the answer.
TEST_F(LoginDialogTest, AnUnusableTokenAnswerNeverReachesTheLog) {
    // One answer with status 200 that holds an access token but no refresh token. times=1 lets
    // later requests reach the service normally.
    service_->AddFault(
        "POST /oauth2/token status=200 times=1 "
        "body={\"access_token\":\"SECRET-ACCESS-7f3a\",\"token_type\":\"bearer\"}");
    CLoginDlg dialog(vault_);
    SignIn(dialog, QStringLiteral("demo"), QStringLiteral("kivo-demo"), false);
    EXPECT_NE(dialog.result(), QDialog::Accepted);
    EXPECT_EQ(dialog.ErrorLine()->text(), QStringLiteral("登陆失败"));
    const std::string log = ReadLog();
    EXPECT_EQ(log.find("SECRET-ACCESS-7f3a"), std::string::npos) << "the token reached the log";
    // The log gets the failure text followed by a status and a code, never the answer body.
    EXPECT_NE(log.find("登陆失败> status:0 code:3"), std::string::npos);
}

// The keyring may have to ask its user (a new or locked collection) and then answers only
// when the user does: the dialog never waits for it. A keyring that holds every call at its
// gate stands in for the prompt.
TEST_F(LoginDialogTest, AKeyringThatWaitsForItsUserHoldsUpNothing) {
    // A vault whose calls block at a gate until Open; Waiting counts the calls held there.
    kivo::test::GatedVault gated;
    {
        // Signing in with the box ticked goes on to the main window at once.
        CLoginDlg dialog(gated);
        SignIn(dialog, QStringLiteral("demo"), QStringLiteral("kivo-demo"), true);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        // The dialog is already accepted while the store call sits at the gate, and row 0 already
        // names the user.
        ASSERT_TRUE(kivo::test::WaitFor([&] { return gated.Waiting() == 1; }));
        EXPECT_EQ(ReadLoginRow().user, "demo");  // the name is saved without the keyring
        gated.Open();
        // Once the gate opens the store completes, and only after that does the dialog go out of
        // scope.
        ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.KeyringIdle(); }));
    }
    EXPECT_EQ(gated.Count("demo", service_->Host()), 1u);

    // At the next start the dialog is usable while the lookup waits, and the password fills
    // in when the keyring answers.
    kivo::test::GatedVault waiting;
    // The entry exists before the dialog starts, so the startup lookup has an answer to give.
    waiting.Put("demo", service_->Host(), "kivo-demo");
    CLoginDlg next(waiting);
    next.InitDialog();
    ASSERT_TRUE(kivo::test::WaitFor([&] { return waiting.Waiting() == 1; }));
    EXPECT_EQ(next.UserEdit()->text(), QStringLiteral("demo"));
    EXPECT_TRUE(next.PasswordEdit()->text().isEmpty());
    // While the lookup is held, the password field stays empty and KeyringIdle stays false.
    EXPECT_FALSE(next.KeyringIdle());
    waiting.Open();
    ASSERT_TRUE(kivo::test::WaitFor([&] { return next.KeyringIdle(); }));
    EXPECT_EQ(next.PasswordEdit()->text(), QStringLiteral("kivo-demo"));
}

// What the user types before the keyring answers is never replaced; a keyring still waiting
// when the dialog goes is cancelled, and the log says so.
TEST_F(LoginDialogTest, TypingWinsOverALateAnswerAndACancelledStoreIsLogged) {
    // A ticked row naming demo makes InitDialog start a lookup for demo.
    WriteLoginRow("demo", "", 1);
    kivo::test::GatedVault waiting;
    waiting.Put("demo", service_->Host(), "from-the-keyring");
    {
        CLoginDlg dialog(waiting);
        dialog.InitDialog();
        ASSERT_TRUE(kivo::test::WaitFor([&] { return waiting.Waiting() == 1; }));
        // Typed while the lookup is held; when the gate opens, the late answer must leave this
        // text in place.
        dialog.PasswordEdit()->setText(QStringLiteral("typed"));
        waiting.Open();
        ASSERT_TRUE(kivo::test::WaitFor([&] { return dialog.KeyringIdle(); }));
        EXPECT_EQ(dialog.PasswordEdit()->text(), QStringLiteral("typed"));
    }

    RemoveConfigDb();  // no lookup at the start: the store is the call that waits
    kivo::test::GatedVault neverAnswers;
    {
        CLoginDlg dialog(neverAnswers);
        SignIn(dialog, QStringLiteral("demo"), QStringLiteral("kivo-demo"), true);
        ASSERT_EQ(dialog.result(), QDialog::Accepted);
        // The store after a ticked sign-in is held at the gate. Leaving the block destroys the
        // dialog while that call is still waiting.
        ASSERT_TRUE(kivo::test::WaitFor([&] { return neverAnswers.Waiting() == 1; }));
    }  // the program ends while the keyring still waits for its user
    // Destroying the dialog cancels the held call, and the log records the cancellation as the
    // reason the password was not remembered.
    EXPECT_TRUE(neverAnswers.Cancelled());
    EXPECT_NE(ReadLog().find("密码未记住，钥匙环不可用：keyring: cancelled"), std::string::npos);
}

TEST_F(LoginDialogTest, ForgotPasswordLinkOpensTheAccountHostsPageInTheBrowser) {
    CLoginDlg dialog(vault_);
    dialog.InitDialog();
    QUrl opened;
    // Replaces the browser call with a stub that records the address and reports success, so no
    // browser starts.
    dialog.SetUrlOpenerForTesting([&](const QUrl& url) {
        opened = url;
        return true;
    });
    // A left-button press and release at (2,2), inside the link label, together make a click.
    QMouseEvent press(QEvent::MouseButtonPress, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                      Qt::LeftButton, Qt::NoModifier);
    QMouseEvent release(QEvent::MouseButtonRelease, QPointF(2, 2), QPointF(2, 2), Qt::LeftButton,
                        Qt::NoButton, Qt::NoModifier);
    QCoreApplication::sendEvent(dialog.ForgotLink(), &press);
    QCoreApplication::sendEvent(dialog.ForgotLink(), &release);
    // The page address is built from the deployment's account host, with https and a fixed path.
    EXPECT_EQ(opened.toString().toStdString(), "https://" + service_->Host() + "/forgetInit");
}

}  // namespace
