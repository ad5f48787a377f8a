/*
 * Supplies the millisecond wall clock and the creation of the service's tables. EnsureSchema runs
 * one script of several statements; each CREATE uses IF NOT EXISTS, so on an existing database the
 * rows are kept and only missing tables and indexes are added. Tables that already exist are not
 * altered, even when their columns differ from the script.
 */
#include "schema.h"

#include <chrono>

#include "records.h"
#include "sqlite_db.h"

namespace kivo::devservice {

int64_t NowMillis() {
    using namespace std::chrono;
    // Milliseconds since the Unix epoch from system_clock, so the value follows any change to the
    // wall clock.
    return duration_cast<milliseconds>(system_clock::now().time_since_epoch()).count();
}

void EnsureSchema(SqliteDb& db) {
    // SqliteDb enables foreign_keys, so token and member rows need their user or workspace row to
    // exist first.
    db.Exec(R"sql(
CREATE TABLE IF NOT EXISTS users (
  id INTEGER PRIMARY KEY, username TEXT NOT NULL UNIQUE, password TEXT NOT NULL,
  fullname TEXT NOT NULL, email TEXT NOT NULL, mobile TEXT NOT NULL, global_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS tokens (
  digest TEXT PRIMARY KEY, user_id INTEGER NOT NULL REFERENCES users(id),
  kind TEXT NOT NULL, expires INTEGER NOT NULL);
CREATE TABLE IF NOT EXISTS workspaces (
  id TEXT PRIMARY KEY, name TEXT NOT NULL, type INTEGER NOT NULL, description TEXT NOT NULL,
  status INTEGER NOT NULL, creator INTEGER NOT NULL, create_time INTEGER NOT NULL,
  storage_quota INTEGER NOT NULL, member_quota INTEGER NOT NULL, root_id TEXT NOT NULL);
CREATE TABLE IF NOT EXISTS members (
  workspace_id TEXT NOT NULL REFERENCES workspaces(id), user_id INTEGER NOT NULL,
  PRIMARY KEY (workspace_id, user_id));
CREATE TABLE IF NOT EXISTS files (
  id TEXT PRIMARY KEY, workspace_id TEXT NOT NULL, parent_id TEXT NOT NULL, name TEXT NOT NULL,
  is_folder INTEGER NOT NULL, is_deleted INTEGER NOT NULL DEFAULT 0, size INTEGER NOT NULL,
  revision INTEGER NOT NULL, digest TEXT NOT NULL, create_time INTEGER NOT NULL,
  update_time INTEGER NOT NULL, creator INTEGER NOT NULL, updator INTEGER NOT NULL);
CREATE INDEX IF NOT EXISTS files_by_parent ON files (workspace_id, parent_id, name);
-- The storage a workspace uses (every upload's quota check, every quota answer) is summed
-- from this index alone, without a lookup of each file's row.
CREATE INDEX IF NOT EXISTS files_by_size ON files (workspace_id, is_folder, is_deleted, size);
CREATE TABLE IF NOT EXISTS revisions (
  file_id TEXT NOT NULL, revision INTEGER NOT NULL, size INTEGER NOT NULL, digest TEXT NOT NULL,
  blob TEXT NOT NULL, time INTEGER NOT NULL, PRIMARY KEY (file_id, revision));
CREATE TABLE IF NOT EXISTS viewcodes (
  code TEXT PRIMARY KEY, file_id TEXT NOT NULL, revision INTEGER NOT NULL, created INTEGER NOT NULL);
)sql");
}

}  // namespace kivo::devservice
