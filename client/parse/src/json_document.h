#pragma once
// Reading an answer as JSON and taking typed values by key. Every failure throws a
// boost::property_tree::ptree_error whose text goes to the log.

#include <boost/property_tree/ptree.hpp>

#include <string>
#include <string_view>
#include <vector>

namespace kivo::parse {

using Tree = boost::property_tree::ptree;

// The deepest nesting of arrays and objects an answer may have (the service's answers have
// four levels at most).
inline constexpr int kMaxNesting = 64;

// Throws when brackets outside strings nest deeper than kMaxNesting; the text is not read.
void RequireSaneNesting(std::string_view json);

// The text converted to UTF-8 and read as JSON (after the nesting check).
Tree ReadJson(const std::wstring& text);

// The value under `key` directly below `node` (a key never names a path).
const Tree& Child(const Tree& node, const std::string& key);
std::string Text(const Tree& node, const std::string& key);
std::wstring Wide(const Tree& node, const std::string& key);
long long Integer(const Tree& node, const std::string& key);
bool Boolean(const Tree& node, const std::string& key);

// The conversions behind Integer and Boolean, with the property tree's own rules (C-locale
// stream extraction: optional surrounding white space, a sign, decimal digits; for booleans
// 0/1 or true/false), done without a stream per value. False when the text does not convert.
bool ToInteger(const std::string& text, long long& value);
bool ToBoolean(const std::string& text, bool& value);

}  // namespace kivo::parse
