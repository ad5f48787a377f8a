/*
 * Runs the login window. The constructor builds the child controls, and the first show skins them,
 * lays them out and fills in the saved login. A remembered password is asked of the keyring
 * through CLoginStore; the answer hops from the worker thread to the application object's thread
 * and fills the field only if nothing changed meanwhile. Signing in calls core_.Login, whose
 * callback parses the token on the request's thread, hands it to the kernel user and posts
 * WM_LOGIN_RESULT. OnMessage routes that result to OnLoginResult, which saves the login and
 * accepts, or shows an error. pendingLookups_ counts answers not yet applied, for KeyringIdle.
 */
#include "login_dialog.h"

#include <VQKernel/VQKernel.h>
#include <parse/parse.h>

#include <QCheckBox>
#include <QCoreApplication>
#include <QGuiApplication>
#include <QLabel>
#include <QLineEdit>
#include <QMouseEvent>
#include <QPointer>
#include <QPushButton>
#include <QRandomGenerator>
#include <QScreen>

#include "desktop/keyring_worker.h"
#include "login_store.h"
#include "messages.h"
#include "platform/deployment.h"
#include "platform/text.h"
#include "skin/skin.h"
#include "strings/string_table.h"
#include "web_link.h"

namespace kivo::ui {
namespace {

// Also handed to CLoginStore as its log callback, so it may run on the keyring worker's thread.
void LogInfo(const std::wstring& line) {
    IVQKernel::GetInstance()->GetLogPtr()->Info() << line << std::endl;
}

QString FromWide(const std::wstring& text) { return QString::fromStdWString(text); }

}  // namespace

// All controls are children of the dialog, so Qt's parent deletes them. Skin and geometry wait for
// InitDialog. openUrl_ starts as the desktop opener and can be replaced through
// SetUrlOpenerForTesting.
CLoginDlg::CLoginDlg(desktop::PasswordVault& vault, QWidget* parent)
    : CSkinDialog(parent),
      keyring_(std::make_unique<desktop::KeyringWorker>(vault)),
      openUrl_(&OpenWebUrl) {
    setWindowTitle(QStringLiteral("Kivo云空间"));
    SetActivationTarget(true);
    user_ = new QLineEdit(this);
    user_->setPlaceholderText(QStringLiteral("用户名"));
    password_ = new QLineEdit(this);
    password_->setEchoMode(QLineEdit::Password);
    password_->setPlaceholderText(QStringLiteral("密码"));
    remember_ = new QCheckBox(QStringLiteral("记住密码"), this);
    forgot_ = new QLabel(QStringLiteral("忘记密码？"), this);
    forgot_->setCursor(Qt::PointingHandCursor);
    // A QLabel has no click signal, so eventFilter watches its mouse releases instead.
    forgot_->installEventFilter(this);
    login_ = new QPushButton(QStringLiteral("登录"), this);
    // As the default button, it is pressed by Enter in either edit field.
    login_->setDefault(true);
    login_->setAutoDefault(true);
    error_ = new QLabel(this);
    // Both lines stay hidden until ShowError or SetReason gives them text.
    error_->setVisible(false);
    reason_ = new QLabel(this);
    reason_->setAccessibleName(QStringLiteral("登录原因"));
    reason_->setVisible(false);

    connect(login_, &QPushButton::clicked, this, &CLoginDlg::OnSignIn);
    // Tracks the box as the user toggles it; SaveLogin reads the box again anyway.
    connect(remember_, &QCheckBox::toggled, this, [this](bool on) { rememberFlag_ = on ? 1 : 0; });
}

CLoginDlg::~CLoginDlg() = default;

QUrl CLoginDlg::ForgotPasswordUrl() {
    return QUrl(QStringLiteral("https://%1/forgetInit")
                    .arg(QString::fromStdString(platform::Deployment().accountHost)));
}

void CLoginDlg::InitDialog() {
    // Runs once even though showEvent calls it on every show, so a later show does not reload the
    // saved login over what the user typed.
    if (initialised_) return;
    initialised_ = true;
    dsSkinWindow(this, kSkinDialog, L"logindialog", 0);
    dsSkinWindow(login_, kSkinButton, L"button.login", 0);
    dsSkinWindow(user_, kSkinEdit, L"edit.usrname", 0);
    dsSkinWindow(password_, kSkinEdit, L"edit.psw", 0);
    dsSkinWindow(remember_, kSkinCheckBox, L"checkbutton.white", 0);
    dsSkinWindow(forgot_, kSkinStatic, L"linkstatic.white", 0);
    dsSkinWindow(error_, kSkinStatic, L"ErrmsgStatic", 0);
    dsSkinWindow(reason_, kSkinStatic, L"ReasonStatic", 0);
    // bounded(3) yields 0 to 2, so the background number is 1, 2 or 3.
    SetBackground(static_cast<int>(QRandomGenerator::global()->bounded(3)) + 1);

    LoadSavedLogin();
    // Setting a different name here also makes OnRememberedPassword drop the keyring answer for
    // the saved user, because the name field no longer matches.
    if (!sessionUser_.empty() && user_->text().toStdWString() != sessionUser_) {
        // The saved login is someone else's: neither its name nor its password belongs here.
        user_->setText(FromWide(sessionUser_));
        password_->clear();
    }

    // The controls form a column at x 372 that is 260 wide and so ends at 632. The link is
    // right-aligned to that edge at 632 minus its width.
    setFixedSize(650, 402);
    user_->setGeometry(372, 106, 260, 27);
    password_->setGeometry(372, 152, 260, 27);
    remember_->setGeometry(372, 200, 130, 24);
    // Sized to its skinned text first, so width() is correct for the right alignment.
    forgot_->adjustSize();
    forgot_->setGeometry(632 - forgot_->width(), 200, forgot_->width(), 24);
    login_->setGeometry(372, 248, 260, 40);
    error_->setGeometry(372, 300, 260, 24);
    error_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    reason_->setGeometry(372, 70, 260, 24);
    reason_->setAlignment(Qt::AlignLeft | Qt::AlignVCenter);
    // Centred on the primary screen's free area; without a screen the dialog keeps its position.
    if (QScreen* screen = QGuiApplication::primaryScreen()) {
        move(screen->availableGeometry().center() - rect().center());
    }
}

void CLoginDlg::SetBackground(int number) {
    // For example, 2 names the image "login.window.bk2", set as the dialog's "bkimg" draw item.
    const std::wstring name = L"login.window.bk" + std::to_wstring(number);
    dsSetDrawItemValue(this, L"bkimg", name.c_str(), 1);
}

void CLoginDlg::SetReason(const QString& text) {
    reason_->setText(text);
    reason_->setVisible(!text.isEmpty());
}

void CLoginDlg::SetSessionUser(const std::wstring& user) {
    sessionUser_ = user;
    // Before InitDialog the name is only stored, and InitDialog applies it after loading.
    // Afterwards the field changes at once and the password field is left as it is.
    if (initialised_ && !user.empty()) user_->setText(FromWide(user));
}

void CLoginDlg::showEvent(QShowEvent* event) {
    // Initialised before the base handler, so skin and geometry are in place when the window
    // appears.
    InitDialog();
    CSkinDialog::showEvent(event);
}

void CLoginDlg::LoadSavedLogin() {
    const auto& deployment = platform::Deployment();
    auto kernel = IVQKernel::GetInstance();
    CLoginStore store(kernel->GetAppPathPtr()->GetAppCfgDbPath(), deployment.accountHost, *keyring_,
                      LogInfo);
    const SavedLogin saved = store.Load();
    userName_ = saved.user;
    rememberFlag_ = saved.remember;
    // Only a row that still holds a password yields text here; otherwise the field starts empty
    // until the keyring answers.
    passwordText_ = saved.remember != 0 ? saved.password : std::wstring();
    user_->setText(FromWide(userName_));
    password_->setText(FromWide(passwordText_));
    remember_->setChecked(rememberFlag_ != 0);
    // No lookup without the remember flag or without a user name.
    if (rememberFlag_ == 0 || userName_.empty()) return;

    // The keyring answers when it can (it may have to ask its user first); the dialog is
    // usable meanwhile, and the answer comes back to this thread as a queued call.
    ++pendingLookups_;
    // The dialog may be destroyed before the answer comes; the queued call checks this pointer
    // first.
    QPointer<CLoginDlg> self(this);
    const std::wstring user = userName_;
    // What the field showed when asked, compared later to detect typing.
    const QString shown = password_->text();
    // The callback runs on the keyring worker's thread and touches no widget; it queues the real
    // work onto the application object's thread.
    store.LookupPassword(user, [self, user, shown](std::optional<std::wstring> password) {
        QMetaObject::invokeMethod(
            QCoreApplication::instance(),
            [self, user, shown, password] {
                if (self) self->OnRememberedPassword(user, shown, password);
            },
            Qt::QueuedConnection);
    });
}

void CLoginDlg::OnRememberedPassword(const std::wstring& user, const QString& shown,
                                     const std::optional<std::wstring>& password) {
    // Decremented before any check, so an answer that is dropped still counts as handled for
    // KeyringIdle.
    --pendingLookups_;
    // For example, if the user types one character into the password after the request, the field
    // differs from shown and the answer is discarded.
    if (!password || user_->text().toStdWString() != user || password_->text() != shown ||
        !remember_->isChecked()) {
        return;  // nothing remembered, or the user has typed meanwhile
    }
    passwordText_ = *password;
    password_->setText(FromWide(passwordText_));
}

// Covers answers already queued back to the dialog as well as work still inside the worker.
bool CLoginDlg::KeyringIdle() const { return pendingLookups_ == 0 && keyring_->Idle(); }

void CLoginDlg::SaveLogin() {
    // Values are taken from the widgets at save time, not from the loaded copies.
    userName_ = user_->text().toStdWString();
    passwordText_ = password_->text().toStdWString();
    rememberFlag_ = remember_->isChecked() ? 1 : 0;
    auto kernel = IVQKernel::GetInstance();
    CLoginStore store(kernel->GetAppPathPtr()->GetAppCfgDbPath(),
                      platform::Deployment().accountHost, *keyring_, LogInfo);
    // The row is written now; the keyring takes the password in the background.
    store.Save(SavedLogin{userName_, passwordText_, rememberFlag_, autoLoginFlag_});
}

void CLoginDlg::OnSignIn() {
    const std::wstring user = user_->text().toStdWString();
    // Disabled so a second request cannot start before the result; OnLoginResult enables it again
    // on failure.
    login_->setEnabled(false);
    LogInfo(L"用户登陆");
    const std::wstring password = password_->text().toStdWString();
    const auto& deployment = platform::Deployment();
    // The callback captures only this handle, not the dialog, and reaches the dialog by posting to
    // it.
    const WindowHandle self = GetSafeHwnd();
    core_.Login(user.c_str(), password.c_str(), deployment.clientId.c_str(),
                deployment.clientSecret.c_str(),
                [self](unsigned long result, std::wstring& text, std::wstring /*tag*/) {
                    // On the request's thread: parse, hand the token over, post the result.
                    auto token = std::make_shared<TokenInfo>();
                    const unsigned long code = ParseToken(result, token, text);
                    if (code == 0) {
                        LogInfo(L"登陆成功");
                        // The kernel gets the token on the request's thread, before the dialog
                        // sees the result.
                        IVQKernel::GetInstance()->GetUsrPtr()->SetTokenInfo(token);
                    } else {
                        // Never the answer itself: one the parser could not use (a 200
                        // without its refresh token, say) may still carry a token.
                        LogInfo(L"登陆失败> status:" + std::to_wstring(result) + L" code:" +
                                std::to_wstring(code));
                    }
                    // The parse code travels as wParam; 0 means success.
                    CMessageRouter::PostMessage(self, WM_LOGIN_RESULT, code, 0);
                });
}

bool CLoginDlg::OnMessage(unsigned message, uintptr_t wParam, intptr_t lParam) {
    if (message == WM_LOGIN_RESULT) {
        OnLoginResult(static_cast<unsigned long>(wParam));
        return true;
    }
    return CSkinDialog::OnMessage(message, wParam, lParam);
}

void CLoginDlg::OnLoginResult(unsigned long code) {
    // Saving happens only after success, then accept ends exec with Accepted.
    if (code == 0) {
        SaveLogin();
        accept();
        return;
    }
    // A code of 401 shows string 106; any other non-zero code shows string 105. The button is
    // enabled again for another try.
    ShowError(FromWide(LoadString(code == 401 ? 106 : 105)));
    login_->setEnabled(true);
}

void CLoginDlg::ShowError(const QString& text) {
    error_->setText(text);
    error_->setVisible(true);
}

bool CLoginDlg::eventFilter(QObject* watched, QEvent* event) {
    // Only a left-button release over the link opens it, and the event is consumed.
    if (watched == forgot_ && event->type() == QEvent::MouseButtonRelease &&
        static_cast<QMouseEvent*>(event)->button() == Qt::LeftButton) {
        openUrl_(ForgotPasswordUrl());
        return true;
    }
    return CSkinDialog::eventFilter(watched, event);
}

// The window has no frame: a press anywhere on its background moves it.
void CLoginDlg::mousePressEvent(QMouseEvent* event) {
    // A left press starts the drag at the global pointer position and is not passed to the base
    // class.
    if (event->button() == Qt::LeftButton) {
        dragger_.Press(this, event->globalPosition().toPoint());
        return;
    }
    CSkinDialog::mousePressEvent(event);
}

void CLoginDlg::mouseMoveEvent(QMouseEvent* event) {
    // Every move goes to the dragger and then on to the base class.
    dragger_.Move(this, event->globalPosition().toPoint());
    CSkinDialog::mouseMoveEvent(event);
}

void CLoginDlg::mouseReleaseEvent(QMouseEvent* event) {
    // Ends any drag on every release.
    dragger_.Release();
    CSkinDialog::mouseReleaseEvent(event);
}

}  // namespace kivo::ui
