/*
 * Routes the engine's error lines either to a replaceable sink or to standard error. One mutex
 * guards the sink and each write, so replacing the sink never overlaps a line being logged.
 */
#include "engine_log.h"

#include <unistd.h>

#include <mutex>

namespace zul_ud {
namespace {

std::mutex& SinkMutex() {
    static std::mutex m;
    return m;
}

std::function<void(const std::string&)>& Sink() {
    static std::function<void(const std::string&)> sink;
    return sink;
}

}  // namespace

void LogEngineError(const std::string& text) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    // With a sink set, the sink gets the bare text, without the prefix or newline.
    if (Sink()) {
        Sink()(text);
        return;
    }
    std::string line = "ZUL.UploadDownload: " + text + "\n";
    // One write per line, so lines of several threads do not mix.
    [[maybe_unused]] ssize_t written = ::write(STDERR_FILENO, line.data(), line.size());
}

void SetEngineLogSinkForTesting(std::function<void(const std::string&)> sink) {
    std::lock_guard<std::mutex> lock(SinkMutex());
    Sink() = std::move(sink);
}

}  // namespace zul_ud
