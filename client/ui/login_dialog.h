#pragma once
// The login dialog: user name, password, "记住密码", the forgotten-password link, the
// sign-in button and an error line, on one of three skin backgrounds. The sign-in goes
// through the dialog's own REST client; its completion posts the result (message 0x8064)
// back to the dialog, which saves the login and ends with OK, or shows why it failed.
// The keyring is asked on the dialog's keyring worker: the remembered password fills in when
// it arrives, and a password to remember is stored while the program goes on.

#include <ZULCore/ZULCore.h>

#include <QUrl>
#include <functional>
#include <memory>
#include <optional>
#include <string>

#include "skin/skin_caption.h"
#include "skin_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo::desktop {
class KeyringWorker;
class PasswordVault;
}  // namespace kivo::desktop

namespace kivo::ui {

class CLoginDlg : public CSkinDialog {
    Q_OBJECT
public:
    // `vault` keeps remembered passwords; the dialog does not own it, and it must outlive the
    // dialog. The dialog asks it only on a keyring worker of its own, which lives as long as
    // the dialog (a store still running when the dialog goes is cancelled and logged).
    explicit CLoginDlg(desktop::PasswordVault& vault, QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // Skin, background, saved login, geometry; runs once, at the latest when first shown.
    void InitDialog();

    // Background 1, 2 or 3 (the set-up picks one at random).
    void SetBackground(int number);

    // A line above the user name that says why the dialog is shown (empty hides it).
    void SetReason(const QString& text);
    // When signing in again inside a running session: the account the session belongs to.
    // The user name field starts with it (the saved password only when it is that account's).
    // Another account may sign in: the main window then starts over on that account's data.
    void SetSessionUser(const std::wstring& user);

    // https://<account host>/forgetInit
    static QUrl ForgotPasswordUrl();

    // The controls, for the start-up and for tests.
    QLineEdit* UserEdit() const { return user_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* RememberBox() const { return remember_; }
    QPushButton* LoginButton() const { return login_; }
    QLabel* ErrorLine() const { return error_; }
    QLabel* ForgotLink() const { return forgot_; }
    QLabel* ReasonLine() const { return reason_; }

    // True when no keyring call is waiting or running and every answer has been shown
    // (tests).
    bool KeyringIdle() const;

    // Replaces the desktop browser for the link (tests).
    void SetUrlOpenerForTesting(std::function<bool(const QUrl&)> opener) {
        openUrl_ = std::move(opener);
    }

protected:
    bool OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) override;
    void showEvent(QShowEvent* event) override;
    void mousePressEvent(QMouseEvent* event) override;
    void mouseMoveEvent(QMouseEvent* event) override;
    void mouseReleaseEvent(QMouseEvent* event) override;
    bool eventFilter(QObject* watched, QEvent* event) override;

private:
    void OnSignIn();
    void OnLoginResult(unsigned long code);
    void ShowError(const QString& text);
    void LoadSavedLogin();
    void SaveLogin();
    // On the UI thread: the keyring's answer for `user`; `shown` is what the password field
    // held when it was asked (the user's own typing is never replaced).
    void OnRememberedPassword(const std::wstring& user, const QString& shown,
                              const std::optional<std::wstring>& password);

    CZULCore core_;
    std::unique_ptr<desktop::KeyringWorker> keyring_;
    int pendingLookups_ = 0;
    std::wstring userName_;
    std::wstring passwordText_;
    int rememberFlag_ = 1;
    int autoLoginFlag_ = 0;
    bool initialised_ = false;
    std::wstring sessionUser_;

    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* remember_;
    QLabel* forgot_;
    QPushButton* login_;
    QLabel* error_;
    QLabel* reason_;
    skin::CWindowDragger dragger_;
    std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace kivo::ui
