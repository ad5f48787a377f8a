/*
 * Keeps the last login in a single row of T_KIVO_LOGIN in the configuration SQLite database. The
 * remembered password is kept apart from it, in the keyring reached through KeyringWorker. Each
 * Load or Save opens the database and creates the table if it is missing. Save replaces the row
 * with F_ID 0, so that is the only row read or written. Keyring work is asynchronous, and its
 * callbacks log failures through log_.
 */
#include "login_store.h"

#include "config_db.h"
#include "desktop/keyring_worker.h"
#include "platform/text.h"

namespace kivo::ui {
namespace {

// Column order matters: SELECT * is read by index, with the user at 1, the password at 2 and the
// remember flag at 3.
constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS [T_KIVO_LOGIN]([F_ID] INT PRIMARY KEY,[F_USRNAME] TEXT,[F_PSW] "
    "TEXT,"
    "[F_SAVE] INT,[F_AUTOLOGIN] INT);";
constexpr char kSelect[] = "SELECT * FROM [T_KIVO_LOGIN] WHERE [F_ID]=0;";
constexpr char kReplace[] =
    "REPLACE INTO [T_KIVO_LOGIN]([F_ID],[F_USRNAME],[F_PSW],[F_SAVE],[F_AUTOLOGIN]) "
    "VALUES(0,?,?,?,?);";

// text16 is fetched before bytes16, so the byte count describes the UTF-16 form. Bytes are halved
// into code units: 10 bytes give 5 char16_t. A NULL column gives an empty string.
std::wstring ColumnText(sqlite3_stmt* stmt, int column) {
    const void* text = sqlite3_column_text16(stmt, column);
    if (!text) return {};
    const int bytes = sqlite3_column_bytes16(stmt, column);
    return platform::Utf16ToWide(
        std::u16string_view(static_cast<const char16_t*>(text), bytes / 2));
}

}  // namespace

CLoginStore::CLoginStore(std::wstring dbPath, std::string accountHost,
                         desktop::KeyringWorker& keyring, LogLine log)
    : dbPath_(std::move(dbPath)),
      accountHost_(std::move(accountHost)),
      keyring_(keyring),
      log_(std::move(log)) {}

SavedLogin CLoginStore::Load() {
    SavedLogin login;
    CConfigDb db(dbPath_);
    // If the database cannot be opened or the table created, the defaults come back: no user and
    // the remember flag 1.
    if (!db.IsOpen() || !db.Exec(kCreateTable)) return login;
    CStatement select(db, kSelect);
    if (select.IsValid() && select.Step() == SQLITE_ROW) {
        login.user = ColumnText(select.Handle(), 1);
        login.remember = sqlite3_column_int(select.Handle(), 3);
        // A row written by an older version may still hold the password itself; it is
        // offered until the keyring answers and moved there by the next successful sign-in.
        if (login.remember != 0) login.password = ColumnText(select.Handle(), 2);
    }
    return login;
}

void CLoginStore::LookupPassword(const std::wstring& user, PasswordDone done) {
    keyring_.Lookup(
        platform::WideToUtf8(user), accountHost_,
        [log = log_, done = std::move(done)](std::optional<std::string> stored, std::string why) {
            // A missing password with an empty reason means nothing was stored, and it passes on
            // without a log line.
            if (!stored && !why.empty() && log) {
                log(L"读取记住的密码失败：" + platform::Utf8ToWide(why));
            }
            if (!done) return;
            if (stored)
                done(platform::Utf8ToWide(*stored));
            else
                done(std::nullopt);
        });
}

bool CLoginStore::Save(const SavedLogin& login) {
    const std::string user = platform::WideToUtf8(login.user);
    LogLine log = log_;
    // The keyring call is only queued; the row below is written without waiting for it.
    if (login.remember != 0) {
        keyring_.Store(user, accountHost_, platform::WideToUtf8(login.password),
                       [log](bool ok, std::string why) {
                           if (!ok && log) {
                               log(L"密码未记住，钥匙环不可用：" + platform::Utf8ToWide(why));
                           }
                       });
    } else {
        keyring_.Remove(user, accountHost_, [log](bool ok, std::string why) {
            if (!ok && log) log(L"无法从钥匙环删除记住的密码：" + platform::Utf8ToWide(why));
        });
    }

    CConfigDb db(dbPath_);
    if (!db.IsOpen() || !db.Exec(kCreateTable)) return false;
    CStatement replace(db, kReplace);
    if (!replace.IsValid()) return false;
    replace.BindUtf16(1, platform::WideToUtf16(login.user));
    // Binding an empty string overwrites any password an older row still held in F_PSW.
    replace.BindText(2, std::string());  // the password itself is never written here
    replace.BindInt(3, login.remember);
    replace.BindInt(4, login.autoLogin);
    // True only when the statement runs to completion.
    return replace.Step() == SQLITE_DONE;
}

}  // namespace kivo::ui
