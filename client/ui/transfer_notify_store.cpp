#include "transfer_notify_store.h"

#include "config_db.h"

namespace kivo::ui {
namespace {

constexpr char kSelect[] = "SELECT [F_VALUE] FROM [T_KIVO_SETTINGS] WHERE [F_KEY]=?;";

}  // namespace

bool CTransferNotifyStore::Load() {
    CConfigDb db(dbPath_);
    if (!db.IsOpen() || !db.Exec(kSettingsTableSql)) return true;
    CStatement select(db, kSelect);
    if (!select.IsValid() || !select.BindText(1, kKey)) return true;
    if (select.Step() != SQLITE_ROW) return true;
    // Only a number is a choice; NULL, a text or a blob someone else wrote is not.
    if (sqlite3_column_type(select.Handle(), 0) != SQLITE_INTEGER) return true;
    return sqlite3_column_int64(select.Handle(), 0) != 0;
}

bool CTransferNotifyStore::Save(bool on) {
    CConfigDb db(dbPath_);
    if (!db.IsOpen() || !db.Exec(kSettingsTableSql)) return false;
    CStatement replace(db, kSettingsReplaceSql);
    return replace.IsValid() && replace.BindText(1, kKey) && replace.BindInt(2, on ? 1 : 0) &&
           replace.Step() == SQLITE_DONE;
}

}  // namespace kivo::ui
