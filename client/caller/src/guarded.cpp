#include "guarded.h"

#include <ostream>

namespace kivo::caller {

void LogFailure(const wchar_t* where, const std::string& what) noexcept {
    try {
        auto log = IVQKernel::GetInstance()->GetLogPtr();
        if (log) log->Err() << where << L" 处理失败：" << platform::Utf8ToWide(what) << std::endl;
    } catch (...) {
        // Nothing is left to report to.
    }
}

}  // namespace kivo::caller
