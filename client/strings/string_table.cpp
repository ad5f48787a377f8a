/*
 * Parses the compiled-in table text into a map from number to wide string on first use and answers
 * lookups from it. Table builds the map once through Parse, which unescapes each entry. LoadString
 * reads that map, and FormatString fills placeholders in what LoadString returns.
 */
#include "string_table.h"

#include <cstdlib>
#include <map>
#include <sstream>

#include "platform/text.h"

namespace kivo {

// The table's text, generated from resources/strings/strings.txt at build time.
extern const char* const kStringTableText;

namespace {

// Only a backslash followed by n becomes a newline; any other backslash is kept as is. The UTF-8
// to wide conversion runs once, on the whole result.
std::wstring Unescape(const std::string& text) {
    std::string out;
    for (size_t i = 0; i < text.size(); ++i) {
        if (text[i] == '\\' && i + 1 < text.size() && text[i + 1] == 'n') {
            out += '\n';
            ++i;
        } else {
            out += text[i];
        }
    }
    return platform::Utf8ToWide(out);
}

std::map<int, std::wstring> Parse(const std::string& text) {
    std::map<int, std::wstring> table;
    std::istringstream lines(text);
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        if (line.empty() || line[0] == '#') continue;
        size_t tab = line.find('\t');
        if (tab == std::string::npos) continue;
        char* end = nullptr;
        long id = std::strtol(line.c_str(), &end, 10);
        // The number must run exactly up to the tab: "12\tOK" is stored as 12 and "12a\tOK" is
        // skipped. When a number repeats, emplace keeps the first line.
        if (end != line.c_str() + tab) continue;
        table.emplace(static_cast<int>(id), Unescape(line.substr(tab + 1)));
    }
    return table;
}

const std::map<int, std::wstring>& Table() {
    // A function-local static, so the text is parsed once, on the first lookup.
    static const std::map<int, std::wstring> table = Parse(kStringTableText);
    return table;
}

}  // namespace

std::wstring LoadString(int id) {
    auto it = Table().find(id);
    return it == Table().end() ? std::wstring() : it->second;
}

std::wstring FormatString(int id, const std::wstring& value) {
    std::wstring text = LoadString(id);
    std::wstring out;
    for (size_t i = 0; i < text.size(); ++i) {
        // Each "%1" is replaced, and the inserted value is not scanned again, so a "%1" inside it
        // stays as written.
        if (text[i] == L'%' && i + 1 < text.size() && text[i + 1] == L'1') {
            out += value;
            ++i;
        } else {
            out += text[i];
        }
    }
    return out;
}

}  // namespace kivo
