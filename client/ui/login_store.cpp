#include "login_store.h"

#include "config_db.h"
#include "desktop/password_vault.h"
#include "platform/text.h"

namespace kivo::ui {
namespace {

constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS [T_KIVO_LOGIN]([F_ID] INT PRIMARY KEY,[F_USRNAME] TEXT,[F_PSW] "
    "TEXT,"
    "[F_SAVE] INT,[F_AUTOLOGIN] INT);";
constexpr char kSelect[] = "SELECT * FROM [T_KIVO_LOGIN] WHERE [F_ID]=0;";
constexpr char kReplace[] =
    "REPLACE INTO [T_KIVO_LOGIN]([F_ID],[F_USRNAME],[F_PSW],[F_SAVE],[F_AUTOLOGIN]) "
    "VALUES(0,?,?,?,?);";

std::wstring ColumnText(sqlite3_stmt* stmt, int column) {
    const void* text = sqlite3_column_text16(stmt, column);
    if (!text) return {};
    const int bytes = sqlite3_column_bytes16(stmt, column);
    return platform::Utf16ToWide(
        std::u16string_view(static_cast<const char16_t*>(text), bytes / 2));
}

}  // namespace

CLoginStore::CLoginStore(std::wstring dbPath, std::string accountHost,
                         desktop::PasswordVault& vault, LogLine log)
    : dbPath_(std::move(dbPath)),
      accountHost_(std::move(accountHost)),
      vault_(vault),
      log_(std::move(log)) {}

SavedLogin CLoginStore::Load() {
    SavedLogin login;
    std::wstring legacyPassword;
    {
        CConfigDb db(dbPath_);
        if (!db.IsOpen() || !db.Exec(kCreateTable)) return login;
        CStatement select(db, kSelect);
        if (select.IsValid() && select.Step() == SQLITE_ROW) {
            login.user = ColumnText(select.Handle(), 1);
            login.remember = sqlite3_column_int(select.Handle(), 3);
            if (login.remember != 0) legacyPassword = ColumnText(select.Handle(), 2);
        }
    }
    if (login.remember == 0 || login.user.empty()) return login;

    std::string why;
    auto stored = vault_.Lookup(platform::WideToUtf8(login.user), accountHost_, why);
    if (stored) {
        login.password = platform::Utf8ToWide(*stored);
    } else {
        if (!why.empty()) log_(L"读取记住的密码失败：" + platform::Utf8ToWide(why));
        // A row written by an older version may still hold the password itself; it is
        // offered once and moved to the keyring by the next successful sign-in.
        login.password = legacyPassword;
    }
    return login;
}

bool CLoginStore::Save(const SavedLogin& login) {
    const std::string user = platform::WideToUtf8(login.user);
    std::string why;
    if (login.remember != 0) {
        if (!vault_.Store(user, accountHost_, platform::WideToUtf8(login.password), why)) {
            log_(L"密码未记住，钥匙环不可用：" + platform::Utf8ToWide(why));
        }
    } else if (!vault_.Remove(user, accountHost_, why)) {
        log_(L"无法从钥匙环删除记住的密码：" + platform::Utf8ToWide(why));
    }

    CConfigDb db(dbPath_);
    if (!db.IsOpen() || !db.Exec(kCreateTable)) return false;
    CStatement replace(db, kReplace);
    if (!replace.IsValid()) return false;
    replace.BindUtf16(1, platform::WideToUtf16(login.user));
    replace.BindText(2, std::string());  // the password itself is never written here
    replace.BindInt(3, login.remember);
    replace.BindInt(4, login.autoLogin);
    return replace.Step() == SQLITE_DONE;
}

}  // namespace kivo::ui
