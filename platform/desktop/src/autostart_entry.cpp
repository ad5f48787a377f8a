#include "desktop/autostart_entry.h"

#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <system_error>

#include "platform/paths.h"
#include "platform/text.h"

namespace kivo::desktop {
namespace fs = std::filesystem;

namespace {

// Exec value: the path inside double quotes, with the quote-level escapes, then the
// string-level escape of backslashes; "%" introduces field codes and is doubled.
std::string ExecValue(const std::string& path) {
    std::string quoted;
    for (char c : path) {
        if (c == '"' || c == '`' || c == '$' || c == '\\') quoted += '\\';
        if (c == '%') quoted += '%';
        quoted += c;
    }
    std::string value = "\"";
    for (char c : quoted) {
        if (c == '\\') value += '\\';
        value += c;
    }
    value += '"';
    return value;
}

// A plain string value: only the backslash is escaped.
std::string StringValue(const std::string& text) {
    std::string value;
    for (char c : text) {
        if (c == '\\') value += '\\';
        value += c;
    }
    return value;
}

}  // namespace

AutostartEntry::AutostartEntry() : folder_(platform::UserConfigDir() + L"/autostart") {}

AutostartEntry::AutostartEntry(std::wstring folder) : folder_(std::move(folder)) {}

std::wstring AutostartEntry::EntryPath() const { return folder_ + L"/Kivo.desktop"; }

// The folder counts as open when it exists (or can be made) and we may write in it.
bool AutostartEntry::OpenFolder() const {
    std::error_code ec;
    fs::path dir(platform::WideToUtf8(folder_));
    fs::create_directories(dir, ec);
    if (!fs::is_directory(dir, ec)) return false;
    return ::access(dir.c_str(), W_OK | X_OK) == 0;
}

int AutostartEntry::Query() const {
    std::error_code ec;
    fs::path dir(platform::WideToUtf8(folder_));
    if (!fs::exists(dir, ec)) {
        // A missing folder is an empty one unless it cannot be created.
        return OpenFolder() ? 0 : 1;
    }
    if (::access(dir.c_str(), R_OK | X_OK) != 0) return 1;
    return fs::is_regular_file(fs::path(platform::WideToUtf8(EntryPath())), ec) ? 1 : 0;
}

bool AutostartEntry::Enable(const std::wstring& program) const {
    if (program.empty() || program.find_first_of(L"\r\n") != std::wstring::npos) return false;
    if (!OpenFolder()) return false;
    std::string target = platform::WideToUtf8(EntryPath());
    std::string temp = target + ".tmp";
    {
        std::ofstream out(temp, std::ios::binary | std::ios::trunc);
        if (!out) return false;
        out << EntryText(program);
        out.flush();
        if (!out) {
            std::error_code ec;
            fs::remove(temp, ec);
            return false;
        }
    }
    std::error_code ec;
    fs::rename(temp, target, ec);
    if (ec) {
        fs::remove(temp, ec);
        return false;
    }
    return true;
}

bool AutostartEntry::Disable() const {
    std::error_code ec;
    fs::remove(fs::path(platform::WideToUtf8(EntryPath())), ec);
    return !ec;
}

std::string AutostartEntry::EntryText(const std::wstring& program) {
    std::string text;
    text += "[Desktop Entry]\n";
    text += "Type=Application\n";
    text += "Name=Kivo\n";
    text += "Name[zh_CN]=Kivo云空间\n";
    text += "Comment=Kivo cloud space client\n";
    text += "Exec=" + ExecValue(platform::WideToUtf8(program)) + "\n";
    // A session skips the entry once the program is gone (uninstalled), instead of failing
    // to start it at every log-on.
    text += "TryExec=" + StringValue(platform::WideToUtf8(program)) + "\n";
    text += "Icon=kivo\n";
    text += "Terminal=false\n";
    text += "X-GNOME-Autostart-enabled=true\n";
    return text;
}

}  // namespace kivo::desktop
