#include "caller/local_name.h"

#include <platform/text.h>

namespace kivo::caller {

namespace {

constexpr size_t kMaxExtensionBytes = 32;

bool IsControl(wchar_t c) { return c < 0x20 || (c >= 0x7F && c <= 0x9F); }

size_t Utf8Bytes(wchar_t c) {
    auto u = static_cast<uint32_t>(c);
    if (u < 0x80) return 1;
    if (u < 0x800) return 2;
    if (u < 0x10000) return 3;
    return 4;
}

size_t Utf8Length(const std::wstring& text) {
    size_t bytes = 0;
    for (wchar_t c : text) bytes += Utf8Bytes(c);
    return bytes;
}

// The longest prefix of `text` that takes at most `budget` UTF-8 bytes.
std::wstring PrefixWithin(const std::wstring& text, size_t budget) {
    size_t used = 0;
    size_t count = 0;
    for (wchar_t c : text) {
        if (used + Utf8Bytes(c) > budget) break;
        used += Utf8Bytes(c);
        ++count;
    }
    return text.substr(0, count);
}

}  // namespace

std::wstring MakeLocalNameComponent(std::wstring name) {
    // Characters outside Unicode (or lone surrogates) would not survive the conversion to a
    // file name; they are taken through UTF-8 like every other name on the way to the disk.
    name = platform::Utf8ToWide(platform::WideToUtf8(name));
    for (wchar_t& c : name) {
        if (c == L'/' || IsControl(c)) c = L'_';
    }
    if (name.empty() || name == L".") return L"_";
    if (name == L"..") return L"__";
    if (Utf8Length(name) <= kMaxLocalNameBytes) return name;

    size_t dot = name.rfind(L'.');
    std::wstring extension;
    if (dot != std::wstring::npos && dot > 0) {
        extension = name.substr(dot);
        if (Utf8Length(extension) > kMaxExtensionBytes) extension.clear();
    }
    std::wstring stem = extension.empty() ? name : name.substr(0, dot);
    return PrefixWithin(stem, kMaxLocalNameBytes - Utf8Length(extension)) + extension;
}

}  // namespace kivo::caller
