/*
 * Collects one entry's text in memory and, on sync, converts it to UTF-8 and writes it to the sink
 * under its lock.
 */
#include "log_entry.h"

#include "log_sink.h"
#include "platform/text.h"

CLogEntryBuffer::int_type CLogEntryBuffer::overflow(int_type ch) {
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        pending_.push_back(traits_type::to_char_type(ch));
    }
    return traits_type::not_eof(ch);
}

std::streamsize CLogEntryBuffer::xsputn(const wchar_t* text, std::streamsize count) {
    pending_.append(text, static_cast<size_t>(count));
    return count;
}

int CLogEntryBuffer::sync() {
    if (pending_.empty()) return 0;
    // Converted outside the lock; the lock covers only the write of the finished text.
    std::string bytes = kivo::platform::WideToUtf8(pending_);
    pending_.clear();
    // If the log is gone the converted text is dropped; the buffer is already cleared either way.
    if (std::shared_ptr<CLogSink> sink = sink_.lock()) {
        std::lock_guard<std::mutex> lock(sink->mutex);
        sink->WriteLocked(bytes);
    }
    return 0;
}

CLogEntry::CLogEntry(std::weak_ptr<CLogSink> sink) : buffer(std::move(sink)) {
    // The stream never opens a file; all its output goes to this buffer.
    stream.std::basic_ios<wchar_t>::rdbuf(&buffer);
    stream.fill(L'0');
}
