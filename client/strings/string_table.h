#pragma once
// The program's numbered texts (resources/strings/strings.txt, compiled in).

#include <string>

namespace kivo {

// Text number `id`; empty when the table has no such number.
std::wstring LoadString(int id);

// Text number `id` with every "%1" replaced by `value`.
std::wstring FormatString(int id, const std::wstring& value);

}  // namespace kivo
