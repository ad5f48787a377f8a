#pragma once
// The login dialog: user name, password, "记住密码", the forgotten-password link, the
// sign-in button and an error line, on one of three skin backgrounds. The sign-in goes
// through the dialog's own REST client; its completion posts the result (message 0x8064)
// back to the dialog, which saves the login and ends with OK, or shows why it failed.

#include <ZULCore/ZULCore.h>

#include <QUrl>
#include <functional>
#include <memory>
#include <string>

#include "skin/skin_caption.h"
#include "skin_dialog.h"

class QCheckBox;
class QLabel;
class QLineEdit;
class QPushButton;

namespace kivo::desktop {
class PasswordVault;
}

namespace kivo::ui {

class CLoginDlg : public CSkinDialog {
    Q_OBJECT
public:
    // `vault` keeps remembered passwords; the dialog does not own it.
    explicit CLoginDlg(desktop::PasswordVault& vault, QWidget* parent = nullptr);
    ~CLoginDlg() override;

    // Skin, background, saved login, geometry; runs once, at the latest when first shown.
    void InitDialog();

    // Background 1, 2 or 3 (the set-up picks one at random).
    void SetBackground(int number);

    // https://<account host>/forgetInit
    static QUrl ForgotPasswordUrl();

    // The controls, for the start-up and for tests.
    QLineEdit* UserEdit() const { return user_; }
    QLineEdit* PasswordEdit() const { return password_; }
    QCheckBox* RememberBox() const { return remember_; }
    QPushButton* LoginButton() const { return login_; }
    QLabel* ErrorLine() const { return error_; }
    QLabel* ForgotLink() const { return forgot_; }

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
    void LoadSavedLogin();
    void SaveLogin();

    CZULCore core_;
    desktop::PasswordVault& vault_;
    std::wstring userName_;
    std::wstring passwordText_;
    int rememberFlag_ = 1;
    int autoLoginFlag_ = 0;
    bool initialised_ = false;

    QLineEdit* user_;
    QLineEdit* password_;
    QCheckBox* remember_;
    QLabel* forgot_;
    QPushButton* login_;
    QLabel* error_;
    skin::CWindowDragger dragger_;
    std::function<bool(const QUrl&)> openUrl_;
};

}  // namespace kivo::ui
