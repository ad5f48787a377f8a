/*
 * Implements the log's per-thread entries. The CLog's own stream buffer and every head forward
 * text to a thread-local CLogEntry looked up by the log's serial, and the entry's flush writes the
 * whole text to the shared sink. TimeStamp checks the day under the sink's lock and reopens the
 * file when it changes. DelExpiredLogFiles reads the last opened path and deletes old backups by
 * the date in their names.
 */
#include "VQKernel/log.h"

#include <atomic>
#include <chrono>
#include <climits>
#include <cstdlib>
#include <cwchar>
#include <unordered_map>

#include "log_entry.h"
#include "log_sink.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

// Serials start at 1 and are never reused, so a new log can never pick up the thread entry of a
// log that is gone.
std::atomic<uint64_t> g_nextSerial{1};

std::wstring FormatTime(const kivo::platform::LocalTime& t, const wchar_t* format) {
    wchar_t buffer[64];
    size_t n = std::wcsftime(buffer, 64, format, &t.tm);
    return std::wstring(buffer, n);
}

// "<name>.<14 digits>.log": a backup of the log named `name`.
bool IsBackupOf(const std::wstring& file, const std::wstring& name) {
    // With name "Kivo.log" (8 characters) a backup is 27 characters: the name, a dot, 14 digits,
    // ".log".
    const size_t stampLength = 1 + 14 + 4;  // ".", the time, ".log"
    if (file.size() != name.size() + stampLength || file.compare(0, name.size(), name) != 0)
        return false;
    if (file[name.size()] != L'.' || file.compare(file.size() - 4, 4, L".log") != 0) return false;
    for (size_t i = name.size() + 1; i < name.size() + 15; ++i) {
        if (file[i] < L'0' || file[i] > L'9') return false;
    }
    return true;
}

}  // namespace

// ---- the log's own stream: text inserted without a head collects per thread too ----------

CLog::DirectBuffer::int_type CLog::DirectBuffer::overflow(int_type ch) {
    // EOF is only a flush request here; returning not_eof reports success.
    if (traits_type::eq_int_type(ch, traits_type::eof())) return traits_type::not_eof(ch);
    return log_.ThreadEntry().buffer.sputc(traits_type::to_char_type(ch));
}

std::streamsize CLog::DirectBuffer::xsputn(const wchar_t* text, std::streamsize count) {
    return log_.ThreadEntry().buffer.sputn(text, count);
}

int CLog::DirectBuffer::sync() { return log_.ThreadEntry().buffer.pubsync(); }

// ---- CLog ---------------------------------------------------------------------------------

CLog::CLog()
    : Stream(), m_sink(std::make_shared<CLogSink>()), m_serial(g_nextSerial++), m_direct(*this) {
    // The stream's buffer is replaced, so inserting into the CLog itself never touches the base
    // file buffer and goes to the calling thread's entry.
    this->std::basic_ios<wchar_t>::rdbuf(&m_direct);
    fill(L'0');
}

CLog::CLog(const wchar_t* path) : CLog() { Open(path); }

CLog::~CLog() {
    // Detaches the buffer first so nothing reaches an entry through this log while it is torn
    // down. Entries keep only a weak link to the sink, so they become expired once it is gone.
    this->std::basic_ios<wchar_t>::rdbuf(nullptr);
    std::lock_guard<std::mutex> lock(m_sink->mutex);
    m_sink->CloseLocked();
}

void CLog::SetClockForTesting(std::function<std::chrono::system_clock::time_point()> clock) {
    kivo::platform::SetWallClockForTesting(std::move(clock));
}

CLogEntry& CLog::ThreadEntry() {
    // Entries of logs that are gone are dropped when the next one is made.
    thread_local std::unordered_map<uint64_t, std::unique_ptr<CLogEntry>> entries;
    auto it = entries.find(m_serial);
    if (it != entries.end()) return *it->second;
    // Pruning runs only when a new entry is made, so a thread that makes no new entry keeps its
    // dead ones.
    std::erase_if(entries, [](const auto& item) { return item.second->buffer.Expired(); });
    return *entries.emplace(m_serial, std::make_unique<CLogEntry>(m_sink)).first->second;
}

void CLog::Open(const wchar_t* path) {
    std::lock_guard<std::mutex> lock(m_sink->mutex);
    // A null path opens nothing: the sink stays without a file and the stream is marked failed.
    m_sink->OpenLocked(path ? path : L"");
    if (m_sink->IsOpenLocked())
        clear();
    else
        setstate(std::ios_base::failbit);
}

void CLog::Backup() {
    std::lock_guard<std::mutex> lock(m_sink->mutex);
    m_sink->BackupLocked();
}

CLog::Stream& CLog::TimeStamp() {
    kivo::platform::LocalTime now;
    bool open = false;
    {
        std::lock_guard<std::mutex> lock(m_sink->mutex);
        now = kivo::platform::NowLocal();
        if (now.day != m_sink->DayLocked()) {
            std::wstring path = m_sink->PathLocked();
            m_sink->OpenLocked(path);
            // Read again after the reopen, which moved the old file aside and wrote the new day's
            // header.
            now = kivo::platform::NowLocal();
        }
        open = m_sink->IsOpenLocked();
    }
    CLogEntry& entry = ThreadEntry();
    // A log without a file loses the entry: its insertions do nothing.
    if (!open) {
        entry.stream.setstate(std::ios_base::badbit);
        return entry.stream;
    }
    wchar_t stamp[32];
    // For example, 9 h 5 min 3 s 7 ms gives "09:05:03:007".
    std::swprintf(stamp, 32, L"%02d:%02d:%02d:%03d", now.hour, now.minute, now.second,
                  now.millisecond);
    entry.stream << stamp;
    return entry.stream;
}

CLog::Stream& CLog::Head(const wchar_t* mark, bool clearState) {
    CLogEntry& entry = ThreadEntry();
    entry.buffer.Reset();
    // Only Info(), Warn() and Err() clear the entry stream. Heads reached through IH, WI and EI
    // keep any error state left by a log without a file.
    if (clearState) entry.stream.clear();
    Stream& stream = TimeStamp();
    stream << mark;
    return stream;
}

CLog::Stream& CLog::InfoHead() { return Head(L"<i> ", false); }
CLog::Stream& CLog::WarnHead() { return Head(L"<!> ", false); }
CLog::Stream& CLog::ErrHead() { return Head(L"<x> ", false); }
CLog::Stream& CLog::Info() { return Head(L"<i> ", true); }
CLog::Stream& CLog::Warn() { return Head(L"<!> ", true); }
CLog::Stream& CLog::Err() { return Head(L"<x> ", true); }

CLog::Stream& CLog::IH(Stream& stream) {
    CLog* log = dynamic_cast<CLog*>(&stream);
    return log ? log->InfoHead() : stream;
}

CLog::Stream& CLog::WI(Stream& stream) {
    CLog* log = dynamic_cast<CLog*>(&stream);
    return log ? log->WarnHead() : stream;
}

CLog::Stream& CLog::EI(Stream& stream) {
    CLog* log = dynamic_cast<CLog*>(&stream);
    return log ? log->ErrHead() : stream;
}

int CLog::GetBackupDate(const wchar_t* fileName) {
    if (!fileName) return INT_MAX;
    size_t length = std::wcslen(fileName);
    // The date is the 8 characters that start 18 from the end, before the stamp's last six digits
    // and ".log". A shorter name gives INT_MAX, which no threshold reaches, so that file is never
    // deleted.
    if (length <= 18) return INT_MAX;
    std::wstring digits(fileName + length - 18, 8);
    return static_cast<int>(std::wcstol(digits.c_str(), nullptr, 10));
}

void CLog::DelExpiredLogFiles() {
    const std::wstring logPath = LastOpenedLogPath();
    if (logPath.empty()) return;
    const std::wstring folder = CLogSink::BackupFolder(logPath);
    const std::wstring name = kivo::platform::FileNamePart(logPath);
    // 604800 seconds is seven days. The threshold is that day's date as a YYYYMMDD number, which
    // orders like the calendar.
    auto weekAgo = kivo::platform::Now() - std::chrono::seconds(604800);
    int threshold = static_cast<int>(
        std::wcstol(FormatTime(kivo::platform::ToLocal(weekAgo), L"%Y%m%d").c_str(), nullptr, 10));
    for (const std::wstring& file : kivo::platform::ListFiles(folder, L"*.log")) {
        if (IsBackupOf(file, name) && threshold >= GetBackupDate(file.c_str())) {
            kivo::platform::RemoveFile(folder + L"/" + file);
        }
    }
}
