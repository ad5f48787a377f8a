/*
 * Reads and writes the four speed-limit keys of the shared settings table. Load opens its own
 * connection, makes sure the table exists, reads the keys into a map, and derives each on-flag and
 * KiB value, with defaults for missing or out-of-range entries. Save writes all four rows through
 * one prepared REPLACE inside an immediate transaction.
 */
#include "speed_limit_store.h"

#include <map>

#include "config_db.h"

namespace kivo::ui {
namespace {

constexpr char kSelect[] =
    "SELECT [F_KEY],[F_VALUE] FROM [T_KIVO_SETTINGS] WHERE [F_KEY] IN "
    "('upload_limit_on','upload_limit_kib','download_limit_on',"
    "'download_limit_kib');";

constexpr char kUploadOn[] = "upload_limit_on";
constexpr char kUploadKiB[] = "upload_limit_kib";
constexpr char kDownloadOn[] = "download_limit_on";
constexpr char kDownloadKiB[] = "download_limit_kib";

// A stored 0 or 2000000 gives 1024, and a stored 512 gives 512; the range check runs on the 64-bit
// value before it is narrowed to int.
int KiBOrDefault(const std::map<std::string, long long>& values, const char* key) {
    auto it = values.find(key);
    if (it == values.end() || it->second < SpeedLimits::kMinKiB ||
        it->second > SpeedLimits::kMaxKiB)
        return SpeedLimits::kDefaultKiB;
    return static_cast<int>(it->second);
}

bool On(const std::map<std::string, long long>& values, const char* key) {
    auto it = values.find(key);
    // Any nonzero value counts as on, so a stored 2 or -1 switches the limit on.
    return it != values.end() && it->second != 0;
}

}  // namespace

SpeedLimits CSpeedLimitStore::Load() {
    SpeedLimits limits;
    CConfigDb db(dbPath_);
    if (!db.IsOpen() || !db.Exec(kSettingsTableSql)) return limits;
    CStatement select(db, kSelect);
    if (!select.IsValid()) return limits;
    std::map<std::string, long long> values;
    int step = SQLITE_ROW;
    // The last step's code is kept, so a loop ended by an error is told apart from SQLITE_DONE.
    while ((step = select.Step()) == SQLITE_ROW) {
        const auto* key = reinterpret_cast<const char*>(sqlite3_column_text(select.Handle(), 0));
        if (key) values[key] = sqlite3_column_int64(select.Handle(), 1);
    }
    if (step != SQLITE_DONE) return limits;  // a half-read set is not trusted
    limits.uploadOn = On(values, kUploadOn);
    limits.uploadKiB = KiBOrDefault(values, kUploadKiB);
    limits.downloadOn = On(values, kDownloadOn);
    limits.downloadKiB = KiBOrDefault(values, kDownloadKiB);
    return limits;
}

bool CSpeedLimitStore::Save(const SpeedLimits& limits) {
    CConfigDb db(dbPath_);
    // BEGIN IMMEDIATE takes the write lock before any row changes, so a busy database fails here
    // and not halfway through the rows.
    if (!db.IsOpen() || !db.Exec(kSettingsTableSql) || !db.Exec("BEGIN IMMEDIATE;")) return false;
    const std::pair<const char*, long long> rows[] = {
        {kUploadOn, limits.uploadOn ? 1 : 0},
        {kUploadKiB, limits.uploadKiB},
        {kDownloadOn, limits.downloadOn ? 1 : 0},
        {kDownloadKiB, limits.downloadKiB},
    };
    bool written = true;
    {
        // The statement is destroyed at the end of this inner scope, before COMMIT or ROLLBACK
        // runs.
        CStatement replace(db, kSettingsReplaceSql);
        written = replace.IsValid();
        for (const auto& [key, value] : rows) {
            if (!written) break;
            // sqlite3_reset lets the same statement run again for the next key, and the && chain
            // stops at the first failing call.
            written = replace.BindText(1, key) && replace.BindInt(2, value) &&
                      replace.Step() == SQLITE_DONE && sqlite3_reset(replace.Handle()) == SQLITE_OK;
        }
    }
    // All four keys change together or none does.
    if (!written) {
        db.Exec("ROLLBACK;");
        return false;
    }
    if (db.Exec("COMMIT;")) return true;
    db.Exec("ROLLBACK;");
    return false;
}

}  // namespace kivo::ui
