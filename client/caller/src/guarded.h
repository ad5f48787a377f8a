#pragma once
// The boundary of every completion and of the transfer callback: nothing thrown inside
// leaves it; what was thrown is logged.

#include <VQKernel/VQKernel.h>

#include <exception>
#include <string>

#include <platform/text.h>

namespace kivo::caller {

void LogFailure(const wchar_t* where, const std::string& what) noexcept;

template <typename F>
void RunGuarded(const wchar_t* where, F&& body) noexcept {
    try {
        body();
    } catch (const std::exception& e) {
        LogFailure(where, e.what());
    } catch (...) {
        LogFailure(where, "unknown exception");
    }
}

}  // namespace kivo::caller
