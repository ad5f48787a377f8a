#pragma once
// Usage reporting of the program: the start, and activities such as folder listings.

#include <string>

class CLog;

namespace kivo::app {

// Opens the recorder (usage.jsonl in `dataDir`) and records the start. 0, or -1 when the
// recorder could not be opened (then every later RecordActivity does nothing).
int StartUsageReporting(const std::wstring& product, const std::wstring& version,
                        const std::wstring& dataDir);

// Records one activity and logs it. 0, or -1 when reporting did not start. Any thread.
int RecordActivity(const std::wstring& name, const std::wstring& detail);

// Closes the recorder at shutdown.
void StopUsageReporting();

}  // namespace kivo::app
