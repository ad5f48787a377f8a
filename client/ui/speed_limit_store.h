#pragma once
// The transfer speed limits of the settings: table T_KIVO_SETTINGS of the configuration
// database, one value per key (F_KEY TEXT PRIMARY KEY, F_VALUE INTEGER), the same for every
// account of the desktop user. Keys: "upload_limit_on" and "download_limit_on" (0 off, 1 on),
// "upload_limit_kib" and "download_limit_kib" (the limit in KiB/s, kept while it is off).

#include <cstdint>
#include <string>

namespace kivo::ui {

struct SpeedLimits {
    static constexpr int kDefaultKiB = 1024;  // shown while a limit is off
    static constexpr int kMinKiB = 1;
    static constexpr int kMaxKiB = 1048576;  // 1 GiB/s

    bool uploadOn = false;
    int uploadKiB = kDefaultKiB;
    bool downloadOn = false;
    int downloadKiB = kDefaultKiB;

    // What the engine takes: bytes per second, 0 for no limit.
    int64_t UploadBytesPerSecond() const { return uploadOn ? int64_t{uploadKiB} * 1024 : 0; }
    int64_t DownloadBytesPerSecond() const { return downloadOn ? int64_t{downloadKiB} * 1024 : 0; }
    bool operator==(const SpeedLimits&) const = default;
};

class CSpeedLimitStore {
public:
    explicit CSpeedLimitStore(std::wstring dbPath) : dbPath_(std::move(dbPath)) {}

    // The stored limits; both off when nothing is stored or the database cannot be read. A
    // stored KiB value outside kMinKiB..kMaxKiB reads as the default.
    SpeedLimits Load();
    // Writes all four keys at once; false when they could not be written.
    bool Save(const SpeedLimits& limits);

private:
    std::wstring dbPath_;
};

}  // namespace kivo::ui
