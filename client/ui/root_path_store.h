#pragma once
// The download root per user: table T_KIVO_CFG2 of the configuration database, F_ID the
// user's numeric id in decimal, F_ROOTPATH the path as a blob of UTF-16LE code units
// without a terminator.

#include <optional>
#include <string>

namespace kivo::ui {

class CRootPathStore {
public:
    enum class SaveResult {
        kSaved,
        kNoTable,     // the database could not be opened or the table not be created
        kNotWritten,  // the table exists but the row could not be written
    };

    explicit CRootPathStore(std::wstring dbPath) : dbPath_(std::move(dbPath)) {}

    SaveResult Save(long long userId, const std::wstring& root);
    std::optional<std::wstring> Load(long long userId);

    // The blob form of a path, and back.
    static std::string ToBlob(const std::wstring& path);
    static std::wstring FromBlob(const void* data, int size);

private:
    std::wstring dbPath_;
};

}  // namespace kivo::ui
