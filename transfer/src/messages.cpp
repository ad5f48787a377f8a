/*
 * Turns error codes into user messages in English or Chinese, parsing an embedded tab-separated
 * text table once on first use. A code is answered from its own table row, then from an HTTP
 * pattern for 400 to 599, then from the system's errno text. Each row holds a code, the default
 * text and the Chinese text, with backslash escapes.
 */
#include "messages.h"

#include <cstdlib>
#include <cstring>
#include <map>
#include <utility>

#include "common.h"

namespace zul_ud {

extern const unsigned char kMessageTable[];
extern const std::size_t kMessageTableSize;

namespace {

struct Table {
    std::map<int, std::pair<std::wstring, std::wstring>> byCode;
    std::pair<std::wstring, std::wstring> http;  // template for other HTTP statuses
};

// Only n, r and t are given a special meaning; any other escaped character stands for itself, and
// a lone trailing backslash is kept.
std::wstring Unescape(std::string_view s) {
    std::string out;
    for (size_t i = 0; i < s.size(); ++i) {
        if (s[i] == '\\' && i + 1 < s.size()) {
            char c = s[++i];
            out += c == 'n' ? '\n' : c == 'r' ? '\r' : c == 't' ? '\t' : c;
        } else {
            out += s[i];
        }
    }
    return FromUtf8(out);
}

Table Parse() {
    Table t;
    std::string_view text(reinterpret_cast<const char*>(kMessageTable), kMessageTableSize);
    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view line = text.substr(pos, end - pos);
        pos = end + 1;
        if (!line.empty() && line.back() == '\r') line.remove_suffix(1);
        if (line.empty() || line[0] == '#') continue;
        size_t t1 = line.find('\t');
        if (t1 == std::string_view::npos) continue;
        size_t t2 = line.find('\t', t1 + 1);
        if (t2 == std::string_view::npos) continue;
        std::string_view code = line.substr(0, t1);
        std::pair<std::wstring, std::wstring> texts{Unescape(line.substr(t1 + 1, t2 - t1 - 1)),
                                                    Unescape(line.substr(t2 + 1))};
        if (code == "http") {
            t.http = std::move(texts);
        } else {
            // atoi turns a non-numeric code into 0, and a later row with the same code replaces an
            // earlier one.
            t.byCode[std::atoi(std::string(code).c_str())] = std::move(texts);
        }
    }
    return t;
}

const Table& GetTable() {
    // A function-local static is initialized once, even under concurrent first calls, so the table
    // is parsed at most once.
    static const Table table = Parse();
    return table;
}

}  // namespace

Language UserLanguage() {
    for (const char* name : {"LC_ALL", "LC_MESSAGES", "LANG"}) {
        const char* value = std::getenv(name);
        if (value && *value) {
            // The first non-empty variable decides: LC_ALL=C with LANG=zh_CN gives English.
            return (std::strncmp(value, "zh", 2) == 0) ? Language::kChinese : Language::kEnglish;
        }
    }
    return Language::kEnglish;
}

bool TableMessage(int code, Language language, std::wstring& text) {
    const Table& t = GetTable();
    auto it = t.byCode.find(code);
    if (it != t.byCode.end()) {
        text = (language == Language::kChinese ? it->second.second : it->second.first) + L"\r\n";
        return true;
    }
    // For example, 404 with no row of its own gets the pattern with 404 in place of its first %d.
    if (code >= 400 && code <= 599 && !t.http.first.empty()) {
        std::wstring pattern = language == Language::kChinese ? t.http.second : t.http.first;
        size_t at = pattern.find(L"%d");
        if (at != std::wstring::npos) pattern.replace(at, 2, std::to_wstring(code));
        text = pattern + L"\r\n";
        return true;
    }
    return false;
}

bool SystemMessage(int code, std::wstring& text) {
    if (code <= 0 || !strerrorname_np(code)) return false;  // not an errno value
    char buffer[256];
    const char* msg = strerror_r(code, buffer, sizeof buffer);  // GNU variant
    if (!msg || !*msg) return false;
    text = FromUtf8(msg) + L"\r\n";
    return true;
}

int ErrorMessage(int code, Language language, wchar_t* buffer, uint32_t size) {
    std::wstring text;
    if (!TableMessage(code, language, text) && !SystemMessage(code, text)) return 0;
    // The buffer must also hold the terminating null: a 10-character message needs a size of 11,
    // or nothing is copied and 0 is returned.
    if (!buffer || size == 0 || text.size() + 1 > size) return 0;
    std::wmemcpy(buffer, text.c_str(), text.size() + 1);
    return 1;
}

size_t MessageCount() { return GetTable().byCode.size(); }

}  // namespace zul_ud
