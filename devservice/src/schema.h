#pragma once

namespace kivo::devservice {

class SqliteDb;

// Creates the tables when they are missing; existing data is kept.
void EnsureSchema(SqliteDb& db);

}  // namespace kivo::devservice
