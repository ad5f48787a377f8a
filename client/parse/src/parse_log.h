#pragma once
// Lines the parsers write to the kernel log's information stream.

#include <string>

namespace kivo::parse {

// "<reader's error text>> code:<status>"
void LogReadFailure(const std::string& what, unsigned long status);
// "<error>:<description>> code:<code>"
void LogServiceError(const std::string& error, const std::string& description, unsigned long code);

}  // namespace kivo::parse
