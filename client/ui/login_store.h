#pragma once
// The saved login: table T_KIVO_LOGIN of the configuration database holds the last user
// name and the remember flag; a remembered password lives in the desktop keyring under the
// user name and the account host, never in the table (its F_PSW column stays empty).

#include <functional>
#include <string>

namespace kivo::desktop {
class PasswordVault;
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
    // `log` receives one line for each thing that could not be done (never a password).
    using LogLine = std::function<void(const std::wstring&)>;

    CLoginStore(std::wstring dbPath, std::string accountHost, desktop::PasswordVault& vault,
                LogLine log);

    // Creates the table when missing and reads row 0. Without a row: empty fields with the
    // remember box ticked. The password is read back only when the remember flag is set.
    SavedLogin Load();

    // Writes row 0; with the remember flag the password goes to the keyring, without it any
    // password kept for this user is forgotten. False when the row could not be written.
    bool Save(const SavedLogin& login);

private:
    std::wstring dbPath_;
    std::string accountHost_;
    desktop::PasswordVault& vault_;
    LogLine log_;
};

}  // namespace kivo::ui
