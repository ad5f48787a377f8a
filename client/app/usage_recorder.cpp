/*
 * Appends usage records as JSON lines to a file. Open checks once that the file opens and keeps
 * its path; each Submit reopens it, appends one whole line and closes it. One mutex guards the
 * path and the writes, so lines from different threads never interleave. After a failed Open the
 * path is empty, and Submit returns false.
 */
#include "usage_recorder.h"

#include <fcntl.h>
#include <unistd.h>

#include <cstdio>

#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace kivo::app {
namespace {

std::string JsonString(const std::wstring& text) {
    const std::string utf8 = platform::WideToUtf8(text);
    std::string out = "\"";
    for (unsigned char c : utf8) {
        switch (c) {
            case '"':
                out += "\\\"";
                break;
            case '\\':
                out += "\\\\";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            case '\t':
                out += "\\t";
                break;
            default:
                if (c < 0x20) {
                    char escaped[8];
                    std::snprintf(escaped, sizeof(escaped), "\\u%04x", c);
                    out += escaped;
                } else {
                    out += static_cast<char>(c);
                }
        }
    }
    return out + "\"";
}

// Local time to the millisecond, with no zone offset.
std::string IsoTime() {
    const platform::LocalTime t = platform::NowLocal();
    char text[32];
    std::snprintf(text, sizeof(text), "%04d-%02d-%02dT%02d:%02d:%02d.%03d", t.year, t.month, t.day,
                  t.hour, t.minute, t.second, t.millisecond);
    return text;
}

}  // namespace

bool CUsageRecorder::Open(const std::wstring& path) {
    std::lock_guard guard(lock_);
    path_ = platform::WideToUtf8(path);
    // Private to the user, and never appended through a link.
    const int fd = platform::OpenPrivateFile(path_, O_WRONLY | O_APPEND);
    if (fd < 0) {
        path_.clear();
        return false;
    }
    ::close(fd);
    return true;
}

bool CUsageRecorder::Submit(const UsageRecord& record) {
    // Built before taking the lock, so the clock read and the escaping do not hold up other
    // threads.
    const std::string line = ToJsonLine(record, IsoTime());
    std::lock_guard guard(lock_);
    if (path_.empty()) return false;
    const int fd = platform::OpenPrivateFile(path_, O_WRONLY | O_APPEND);
    if (fd < 0) return false;
    // A short write counts as a failure.
    const bool ok = ::write(fd, line.data(), line.size()) == static_cast<ssize_t>(line.size());
    return ::close(fd) == 0 && ok;
}

std::string CUsageRecorder::ToJsonLine(const UsageRecord& record, const std::string& time) {
    std::string line = "{\"time\":\"" + time + "\",\"product\":" + JsonString(record.product) +
                       ",\"version\":" + JsonString(record.version);
    // The start record has an empty activity, so it carries neither activity nor detail.
    if (!record.activity.empty()) {
        line += ",\"activity\":" + JsonString(record.activity) +
                ",\"detail\":" + JsonString(record.detail);
    }
    return line + "}\n";
}

}  // namespace kivo::app
