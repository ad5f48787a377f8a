#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>

namespace kivo::devservice {

// One prepared statement; parameters are always bound, never spliced into the SQL text.
class Statement {
public:
    Statement(sqlite3* db, std::string_view sql);
    ~Statement();
    Statement(const Statement&) = delete;
    Statement& operator=(const Statement&) = delete;

    Statement& Bind(int index, std::string_view text);
    Statement& Bind(int index, int64_t value);
    Statement& BindInt(int index, int value) { return Bind(index, static_cast<int64_t>(value)); }

    // Advances to the next row; false when the statement is done.
    bool Step();
    // Runs a statement that returns no rows.
    void Run();

    std::string Text(int column) const;
    int64_t Int(int column) const;
    bool IsNull(int column) const;

private:
    sqlite3* db_;
    sqlite3_stmt* stmt_ = nullptr;
};

// The service's SQLite database. Every access holds Lock(); the service is small enough
// that one connection serialised by a mutex is plenty.
class SqliteDb {
public:
    explicit SqliteDb(const std::string& path);
    ~SqliteDb();
    SqliteDb(const SqliteDb&) = delete;
    SqliteDb& operator=(const SqliteDb&) = delete;

    std::unique_lock<std::recursive_mutex> Lock() { return std::unique_lock(mutex_); }
    // The lock when it is free at once (owns_lock() tells).
    std::unique_lock<std::recursive_mutex> TryLock() {
        return std::unique_lock(mutex_, std::try_to_lock);
    }
    sqlite3* Handle() { return db_; }
    void Exec(std::string_view sql);
    int64_t LastInsertId() const;
    int Changes() const;

private:
    sqlite3* db_ = nullptr;
    std::recursive_mutex mutex_;
};

// Begins a transaction and rolls it back unless Commit() is called.
class Transaction {
public:
    explicit Transaction(SqliteDb& db);
    ~Transaction();
    void Commit();

private:
    SqliteDb& db_;
    bool done_ = false;
};

}  // namespace kivo::devservice
