#pragma once
// Closing an SQLite connection without leaking it: statements still open on it are finalized
// first, and a connection that still refuses (an unfinished backup) is handed to SQLite to
// close as soon as it can. The handle is always cleared. Header-only: the callers link SQLite,
// the platform library does not.

#include <sqlite3.h>

namespace kivo::platform {

// Returns SQLITE_OK when the connection closed at once, else the code of the refusal.
inline int CloseSqlite(sqlite3*& db) {
    if (!db) return SQLITE_OK;
    int rc = sqlite3_close(db);
    if (rc != SQLITE_OK) {
        while (sqlite3_stmt* stmt = sqlite3_next_stmt(db, nullptr)) sqlite3_finalize(stmt);
        if (sqlite3_close(db) != SQLITE_OK) sqlite3_close_v2(db);
    }
    db = nullptr;
    return rc;
}

}  // namespace kivo::platform
