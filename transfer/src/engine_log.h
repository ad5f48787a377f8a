#pragma once
// The engine's own error log. The engine links no logging library of the program, so what
// goes wrong without a task to report it on (a history row that could not be written, a
// thread that caught an exception) is written as one line to the standard error stream.

#include <functional>
#include <string>

namespace zul_ud {

// "ZUL.UploadDownload: <text>" on standard error (or to the test sink).
void LogEngineError(const std::string& text);

// Sends the lines to `sink` instead (tests); an empty function restores standard error.
void SetEngineLogSinkForTesting(std::function<void(const std::string&)> sink);

}  // namespace zul_ud
