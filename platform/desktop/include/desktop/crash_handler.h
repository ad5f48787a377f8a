#pragma once
// Crash reporting: when the process dies of a fatal signal (SIGSEGV, SIGBUS, SIGFPE, SIGILL,
// SIGABRT, SIGTRAP, SIGSYS), the call stack of the faulting thread is written to a report
// file, then the signal's default action runs, so the process dies as it would have.
//
// Report shape (numbers in lower-case hexadecimal without leading zeros):
//   =========call stack=========
//   signal 11 (SIGSEGV) at 0x0
//
//   0x<pc> <module>!<symbol>()+0x<displacement>
//
//   0x<pc> <module>!+0x<offset in module>      (no symbol)
//
//   0x<pc> Unknown!+0x<pc>                      (no module)
//
//   end of stack
// Each crash replaces the previous report.

#include <string>

namespace kivo::desktop {

// Remembers the report path (at most 260 characters are kept) and installs the handlers.
// Safe to call again; the last path wins. Returns false when a handler could not be set.
bool InstallCrashHandler(const std::wstring& reportPath);

}  // namespace kivo::desktop
