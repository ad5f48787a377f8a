#pragma once
// The configuration database Kivocfg.dat: opened for one task and closed on every path.

#include <sqlite3.h>

#include <string>

namespace kivo::ui {

// The settings table of the configuration database: one integer per key.
inline constexpr char kSettingsTableSql[] =
    "CREATE TABLE IF NOT EXISTS T_KIVO_SETTINGS(F_KEY TEXT PRIMARY KEY,F_VALUE INTEGER)";
inline constexpr char kSettingsReplaceSql[] =
    "REPLACE INTO [T_KIVO_SETTINGS]([F_KEY],[F_VALUE]) VALUES(?,?);";

class CConfigDb {
public:
    // Opens (creating) the database with a busy time-out of 60 seconds.
    explicit CConfigDb(const std::wstring& path);
    ~CConfigDb();
    CConfigDb(const CConfigDb&) = delete;
    CConfigDb& operator=(const CConfigDb&) = delete;

    bool IsOpen() const { return db_ != nullptr; }
    sqlite3* Handle() const { return db_; }

    // Runs statements without parameters; false on any error.
    bool Exec(const char* sql);

private:
    sqlite3* db_ = nullptr;
};

// A prepared statement, finalized when it goes out of scope.
class CStatement {
public:
    CStatement(const CConfigDb& db, const char* sql);
    ~CStatement();
    CStatement(const CStatement&) = delete;
    CStatement& operator=(const CStatement&) = delete;

    bool IsValid() const { return stmt_ != nullptr; }
    sqlite3_stmt* Handle() const { return stmt_; }

    bool BindText(int index, const std::string& utf8);
    bool BindUtf16(int index, const std::u16string& text);
    bool BindInt(int index, long long value);
    bool BindBlob(int index, const void* data, int size);
    int Step();

private:
    sqlite3_stmt* stmt_ = nullptr;
};

}  // namespace kivo::ui
