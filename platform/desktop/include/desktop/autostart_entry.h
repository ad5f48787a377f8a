#pragma once
// Start at log-on through the XDG autostart entry "Kivo.desktop" in the autostart folder
// ($XDG_CONFIG_HOME/autostart, else ~/.config/autostart). The entry's presence is the
// switch: present means on.

#include <string>

namespace kivo::desktop {

class AutostartEntry {
public:
    // The user's autostart folder.
    AutostartEntry();
    // Another folder (tests).
    explicit AutostartEntry(std::wstring folder);

    // 1 when the entry exists; 0 when it does not; 1 when the folder cannot be reached at
    // all (the start-up then assumes autostart is on, as it always has).
    int Query() const;

    // Writes the entry starting `program`. False when the folder cannot be created or
    // written, or the path cannot be expressed in an entry (a line break in it).
    bool Enable(const std::wstring& program) const;

    // Removes the entry; a missing entry or folder is not an error. False only when an
    // existing entry could not be removed.
    bool Disable() const;

    const std::wstring& Folder() const { return folder_; }
    std::wstring EntryPath() const;

    // The entry's text for `program` (exposed for tests): Exec quotes the path and escapes
    // what the desktop-entry format reserves.
    static std::string EntryText(const std::wstring& program);

private:
    bool OpenFolder() const;
    std::wstring folder_;
};

}  // namespace kivo::desktop
