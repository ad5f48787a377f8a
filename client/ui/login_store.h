#pragma once
// The saved login: table T_KIVO_LOGIN of the configuration database holds the last user
// name and the remember flag; a remembered password lives in the desktop keyring under the
// user name and the account host, never in the table (its F_PSW column stays empty). The
// keyring is only ever asked through the keyring worker, so no caller waits for it.

#include <functional>
#include <optional>
#include <string>

namespace kivo::desktop {
class KeyringWorker;
}

namespace kivo::ui {

struct SavedLogin {
    std::wstring user;
    std::wstring password;
    int remember = 1;   // F_SAVE
    int autoLogin = 0;  // F_AUTOLOGIN, written as is, never read
};

class CLoginStore {
public:
    // `log` receives one line for each thing that could not be done (never a password); it
    // may be called on the keyring worker's thread.
    using LogLine = std::function<void(const std::wstring&)>;
    using PasswordDone = std::function<void(std::optional<std::wstring> password)>;

    CLoginStore(std::wstring dbPath, std::string accountHost, desktop::KeyringWorker& keyring,
                LogLine log);

    // Creates the table when missing and reads row 0; the keyring is not asked. Without a
    // row: empty fields with the remember box ticked. `password` is only what a row of an
    // older version held itself (read when the remember flag is set).
    SavedLogin Load();

    // Asks the keyring for the password remembered for `user` at the account host. `done`
    // runs on the keyring worker's thread, with the password or with nothing (a refusal or a
    // cancellation is logged first).
    void LookupPassword(const std::wstring& user, PasswordDone done);

    // Writes row 0 at once. With the remember flag the password goes to the keyring, without
    // it any password kept for this user is forgotten; both in the background, a refusal or
    // a cancellation logged when it comes. False when the row could not be written.
    bool Save(const SavedLogin& login);

private:
    std::wstring dbPath_;
    std::string accountHost_;
    desktop::KeyringWorker& keyring_;
    LogLine log_;
};

}  // namespace kivo::ui
