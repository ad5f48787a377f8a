#pragma once
// The engine's message table (resources/transfer/messages.tsv) and GetErrorMsg.

#include <cstdint>
#include <string>
#include <string_view>

namespace zul_ud {

enum class Language { kEnglish, kChinese };

// The user's message language: LC_ALL, else LC_MESSAGES, else LANG; "zh..." is Chinese.
Language UserLanguage();

// The table's text for `code` (with "\r\n"), or false when the table has none.
bool TableMessage(int code, Language language, std::wstring& text);

// The system's text for an errno value (with "\r\n"), or false for an unknown number.
bool SystemMessage(int code, std::wstring& text);

// GetErrorMsg: table text, else system text; 1 when it fitted with its NUL, else 0.
int ErrorMessage(int code, Language language, wchar_t* buffer, uint32_t size);

// Parses the table text (exposed for tests); returns the number of messages read.
size_t MessageCount();

}  // namespace zul_ud
