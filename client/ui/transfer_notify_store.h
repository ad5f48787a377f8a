#pragma once
// Whether Kivo tells the desktop when a batch of transfers ends while the main window is
// hidden: key "notify_transfers" of table T_KIVO_SETTINGS in the configuration database (the
// table of the speed limits; an integer F_VALUE, 0 off, any other on). On when nothing, or
// no integer, is stored.

#include <string>

namespace kivo::ui {

class CTransferNotifyStore {
public:
    static constexpr char kKey[] = "notify_transfers";

    explicit CTransferNotifyStore(std::wstring dbPath) : dbPath_(std::move(dbPath)) {}

    // The stored choice; on when nothing is stored or the database cannot be read.
    bool Load();
    // False when the choice could not be written.
    bool Save(bool on);

private:
    std::wstring dbPath_;
};

}  // namespace kivo::ui
