/*
 * Formats the parsers' two kinds of log line and writes each one, converted from UTF-8 to wide
 * text and ended with std::endl, to the kernel log's information stream.
 */
#include "parse_log.h"

#include <VQKernel/VQKernel.h>

#include <ostream>

#include "platform/text.h"

namespace kivo::parse {

void LogReadFailure(const std::string& what, unsigned long status) {
    auto log = IVQKernel::GetInstance()->GetLogPtr();
    log->Info() << platform::Utf8ToWide(what) << L"> code:" << status << std::endl;
}

// An empty error or description still leaves the colon, as in ":text> code:4098".
void LogServiceError(const std::string& error, const std::string& description, unsigned long code) {
    auto log = IVQKernel::GetInstance()->GetLogPtr();
    log->Info() << platform::Utf8ToWide(error) << L":" << platform::Utf8ToWide(description)
                << L"> code:" << code << std::endl;
}

}  // namespace kivo::parse
