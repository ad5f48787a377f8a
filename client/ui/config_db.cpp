/*
 * CConfigDb opens the file in SQLite's full-mutex mode after making it private to the user, and
 * closes it in its destructor. CStatement prepares SQL against an open CConfigDb. When opening or
 * preparing failed, every bind and step returns failure instead of touching SQLite.
 */
#include "config_db.h"

#include "platform/files.h"
#include "platform/sqlite_close.h"
#include "platform/text.h"

namespace kivo::ui {

CConfigDb::CConfigDb(const std::wstring& path) {
    const std::string utf8 = platform::WideToUtf8(path);
    // Private to the user before SQLite creates it (SQLite gives new files the default mode).
    platform::EnsurePrivateFile(path);
    if (sqlite3_open_v2(utf8.c_str(), &db_,
                        SQLITE_OPEN_READWRITE | SQLITE_OPEN_CREATE | SQLITE_OPEN_FULLMUTEX,
                        nullptr) != SQLITE_OK) {
        // SQLite can return a handle even when opening fails; it is closed here.
        platform::CloseSqlite(db_);
        return;
    }
    // A locked database is retried for up to 60 s before a call reports SQLITE_BUSY.
    sqlite3_busy_timeout(db_, 60000);
}

CConfigDb::~CConfigDb() { platform::CloseSqlite(db_); }

bool CConfigDb::Exec(const char* sql) {
    return db_ && sqlite3_exec(db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK;
}

CStatement::CStatement(const CConfigDb& db, const char* sql) {
    if (!db.IsOpen() || sqlite3_prepare_v2(db.Handle(), sql, -1, &stmt_, nullptr) != SQLITE_OK) {
        // Finalizing a null statement does nothing in SQLite, so this is harmless whether or not
        // preparation got as far as a statement.
        sqlite3_finalize(stmt_);
        stmt_ = nullptr;
    }
}

CStatement::~CStatement() { sqlite3_finalize(stmt_); }

bool CStatement::BindText(int index, const std::string& utf8) {
    // SQLITE_TRANSIENT makes SQLite copy the bytes, so the string may be destroyed right after
    // binding. The length is in bytes.
    return stmt_ && sqlite3_bind_text(stmt_, index, utf8.data(), static_cast<int>(utf8.size()),
                                      SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CStatement::BindUtf16(int index, const std::u16string& text) {
    // The length is given in bytes: two per UTF-16 code unit.
    return stmt_ &&
           sqlite3_bind_text16(stmt_, index, text.data(), static_cast<int>(text.size() * 2),
                               SQLITE_TRANSIENT) == SQLITE_OK;
}

bool CStatement::BindInt(int index, long long value) {
    return stmt_ && sqlite3_bind_int64(stmt_, index, value) == SQLITE_OK;
}

bool CStatement::BindBlob(int index, const void* data, int size) {
    return stmt_ && sqlite3_bind_blob(stmt_, index, data, size, SQLITE_TRANSIENT) == SQLITE_OK;
}

// An unprepared statement yields SQLITE_MISUSE, which is neither SQLITE_ROW nor SQLITE_DONE, so
// loops that test for those stop.
int CStatement::Step() { return stmt_ ? sqlite3_step(stmt_) : SQLITE_MISUSE; }

}  // namespace kivo::ui
