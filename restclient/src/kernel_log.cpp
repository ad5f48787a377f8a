/*
 * Writes one line to the kernel log's error or warning stream; when the kernel provides no log
 * object, the entry is dropped.
 */
#include "kernel_log.h"

#include <VQKernel/VQKernel.h>

#include <ostream>

namespace kivo::restclient {

void LogError(const std::wstring& text) {
    auto log = IVQKernel::GetInstance()->GetLogPtr();
    if (log) log->Err() << text << std::endl;
}

void LogWarning(const std::wstring& text) {
    auto log = IVQKernel::GetInstance()->GetLogPtr();
    if (log) log->Warn() << text << std::endl;
}

}  // namespace kivo::restclient
