/*
 * Wide-character stream buffer that gathers one log entry's text in memory and, on sync, converts
 * it to UTF-8, writes it and flushes it, then releases the per-entry mutex that BeginEntry took.
 * The stored owner thread id lets BeginEntry refuse a second lock on the same thread and lets
 * EndEntry ignore threads that never locked.
 */
#include "logbuffer.h"

#include "platform/text.h"

CLogBuffer::~CLogBuffer() { Close(); }

bool CLogBuffer::Open(const std::string& path) {
    Close();
    m_file = path.empty() ? nullptr : std::fopen(path.c_str(), "w");
    return m_file != nullptr;
}

void CLogBuffer::Close() {
    WritePending();
    if (m_file) {
        std::fclose(m_file);
        m_file = nullptr;
    }
    m_pending.clear();
}

bool CLogBuffer::BeginEntry() {
    // A thread that already holds the entry gets false here rather than locking the non-recursive
    // mutex a second time, which would deadlock it.
    if (m_owner.load() == std::this_thread::get_id()) return false;
    m_entryMutex.lock();
    m_owner.store(std::this_thread::get_id());
    return true;
}

void CLogBuffer::EndEntry() {
    if (m_owner.load() != std::this_thread::get_id()) return;
    m_owner.store(std::thread::id());
    m_entryMutex.unlock();
}

void CLogBuffer::WritePending() {
    if (m_pending.empty()) return;
    if (m_file) {
        std::string bytes = kivo::platform::WideToUtf8(m_pending);
        std::fwrite(bytes.data(), 1, bytes.size(), m_file);
        std::fflush(m_file);
    }
    m_pending.clear();
}

CLogBuffer::int_type CLogBuffer::overflow(int_type ch) {
    // With no file, overflow answers eof and xsputn reports zero characters written, so no text
    // collects in m_pending while the buffer is closed.
    if (!m_file) return traits_type::eof();
    if (!traits_type::eq_int_type(ch, traits_type::eof())) {
        m_pending.push_back(traits_type::to_char_type(ch));
    }
    return traits_type::not_eof(ch);
}

std::streamsize CLogBuffer::xsputn(const wchar_t* text, std::streamsize count) {
    if (!m_file) return 0;
    m_pending.append(text, static_cast<size_t>(count));
    return count;
}

int CLogBuffer::sync() {
    WritePending();
    // std::endl and flush reach sync, so flushing a stream both writes the entry and frees the
    // entry lock for other threads.
    EndEntry();
    return 0;
}
