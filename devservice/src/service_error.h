#pragma once

#include <stdexcept>
#include <string>

namespace kivo::devservice {

// A refusal that becomes an HTTP answer: status, a short machine code and a text.
class ServiceError : public std::runtime_error {
public:
    ServiceError(int status, std::string code, const std::string& message)
        : std::runtime_error(message), status_(status), code_(std::move(code)) {}

    int Status() const { return status_; }
    const std::string& Code() const { return code_; }

private:
    int status_;
    std::string code_;
};

}  // namespace kivo::devservice
