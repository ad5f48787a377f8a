/*
 * Keeps one download root per user in a SQLite table. Save makes sure the table exists, then
 * replaces the row keyed by the user id's decimal text with the path as a UTF-16LE blob. Load
 * creates the table if it is missing and decodes that row's blob. Each call opens its own
 * CConfigDb connection on dbPath_, so no connection is held between calls.
 */
#include "root_path_store.h"

#include "config_db.h"
#include "platform/text.h"

namespace kivo::ui {
namespace {

constexpr char kCountTable[] = "select count(*) from sqlite_master where type='table' and name=?";
constexpr char kCreateTable[] =
    "CREATE TABLE IF NOT EXISTS T_KIVO_CFG2(F_ID TEXT PRIMARY KEY,F_ROOTPATH TEXT)";
constexpr char kReplace[] = "REPLACE INTO [T_KIVO_CFG2]([F_ID],[F_ROOTPATH]) VALUES(?,?);";
constexpr char kSelect[] = "SELECT [F_ROOTPATH] FROM [T_KIVO_CFG2] WHERE [F_ID]=?;";

}  // namespace

std::string CRootPathStore::ToBlob(const std::wstring& path) {
    const std::u16string units = platform::WideToUtf16(path);
    std::string blob;
    blob.reserve(units.size() * 2);
    // Each code unit is written low byte first: L"C:" becomes the bytes 43 00 3A 00, with no
    // terminator.
    for (char16_t unit : units) {
        blob += static_cast<char>(unit & 0xff);
        blob += static_cast<char>((unit >> 8) & 0xff);
    }
    return blob;
}

std::wstring CRootPathStore::FromBlob(const void* data, int size) {
    const auto* bytes = static_cast<const unsigned char*>(data);
    std::u16string units;
    // Pairs are read only while a whole pair remains, so an odd trailing byte is dropped (size 5
    // reads bytes 0 to 3), and a null pointer or size 0 gives an empty path.
    for (int i = 0; bytes && i + 1 < size; i += 2) {
        units += static_cast<char16_t>(bytes[i] | (bytes[i + 1] << 8));
    }
    return platform::Utf16ToWide(units);
}

CRootPathStore::SaveResult CRootPathStore::Save(long long userId, const std::wstring& root) {
    CConfigDb db(dbPath_);
    if (!db.IsOpen()) return SaveResult::kNoTable;
    int tables = 0;
    {
        CStatement count(db, kCountTable);
        count.BindText(1, "T_KIVO_CFG2");
        if (count.Step() == SQLITE_ROW) tables = sqlite3_column_int(count.Handle(), 0);
    }
    // CREATE runs only when the count found no table, or when the count could not be read and
    // tables stayed 0.
    if (tables <= 0 && !db.Exec(kCreateTable)) return SaveResult::kNoTable;

    CStatement replace(db, kReplace);
    if (!replace.IsValid()) return SaveResult::kNotWritten;
    const std::string blob = ToBlob(root);
    replace.BindText(1, std::to_string(userId));
    replace.BindBlob(2, blob.data(), static_cast<int>(blob.size()));
    return replace.Step() == SQLITE_DONE ? SaveResult::kSaved : SaveResult::kNotWritten;
}

std::optional<std::wstring> CRootPathStore::Load(long long userId) {
    CConfigDb db(dbPath_);
    // The CREATE ... IF NOT EXISTS runs on every load, so a database without the table reads as
    // "no row" and not as a failed statement.
    if (!db.IsOpen() || !db.Exec(kCreateTable)) return std::nullopt;
    CStatement select(db, kSelect);
    select.BindText(1, std::to_string(userId));
    if (select.Step() != SQLITE_ROW) return std::nullopt;
    return FromBlob(sqlite3_column_blob(select.Handle(), 0),
                    sqlite3_column_bytes(select.Handle(), 0));
}

}  // namespace kivo::ui
