#include "VQKernel/log.h"

#include <sys/stat.h>

#include <chrono>
#include <climits>
#include <cstdlib>
#include <cwchar>

#include "logbuffer.h"
#include "platform/clock.h"
#include "platform/files.h"
#include "platform/text.h"

namespace {

constexpr const wchar_t* kLogsDir = L"./logs";

std::wstring FormatTime(const kivo::platform::LocalTime& t, const wchar_t* format) {
    wchar_t buffer[64];
    size_t n = std::wcsftime(buffer, 64, format, &t.tm);
    return std::wstring(buffer, n);
}

// Ends an entry begun by Open itself (not by a head that is still writing).
struct EntryScope {
    CLogBuffer& buffer;
    bool began;
    ~EntryScope() {
        if (began) buffer.EndEntry();
    }
};

}  // namespace

CLog::CLog() : Stream(), m_buffer(std::make_unique<CLogBuffer>()) {
    this->std::basic_ios<wchar_t>::rdbuf(m_buffer.get());
}

CLog::CLog(const wchar_t* path) : CLog() { Open(path); }

CLog::~CLog() {
    m_buffer->Close();
    this->std::basic_ios<wchar_t>::rdbuf(nullptr);
}

void CLog::SetClockForTesting(std::function<std::chrono::system_clock::time_point()> clock) {
    kivo::platform::SetWallClockForTesting(std::move(clock));
}

void CLog::Open(const wchar_t* path) {
    EntryScope scope{*m_buffer, m_buffer->BeginEntry()};
    m_buffer->WritePending();
    m_buffer->Close();
    m_path = path ? path : L"";
    Backup();
    if (m_buffer->Open(kivo::platform::WideToUtf8(m_path))) {
        clear();
    } else {
        setstate(std::ios_base::failbit);
    }
    fill(L'0');

    kivo::platform::LocalTime now = kivo::platform::NowLocal();
    wchar_t header[64];
    std::swprintf(header, 64, L"\n\n\n【%04d-%02d-%d】\n\n", now.year, now.month, now.day);
    *this << header;
    m_buffer->WritePending();
    m_day = static_cast<unsigned short>(now.day);
}

void CLog::Backup() {
    kivo::platform::LocalTime now = kivo::platform::NowLocal();
    std::wstring backup = std::wstring(kLogsDir) + L"/" + kivo::platform::FileNamePart(m_path) +
                          FormatTime(now, L".%Y%m%d%H%M%S.log");
    kivo::platform::MakeDirectory(kLogsDir);
    kivo::platform::MoveFileReplace(m_path, backup);
}

CLog::Stream& CLog::TimeStamp() {
    kivo::platform::LocalTime now = kivo::platform::NowLocal();
    if (now.day != m_day) {
        std::wstring path = m_path;
        Open(path.c_str());
        now = kivo::platform::NowLocal();
    }
    wchar_t stamp[32];
    std::swprintf(stamp, 32, L"%02d:%02d:%02d:%03d", now.hour, now.minute, now.second,
                  now.millisecond);
    *this << stamp;
    return *this;
}

CLog::Stream& CLog::Head(const wchar_t* mark, bool clearState) {
    m_buffer->BeginEntry();
    if (clearState) clear();
    TimeStamp() << mark;
    // A log without a file loses the entry; its std::endl would not reach the buffer, so the
    // entry lock is given back now.
    if (!good()) m_buffer->EndEntry();
    return *this;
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
    if (length <= 18) return INT_MAX;
    std::wstring digits(fileName + length - 18, 8);
    return static_cast<int>(std::wcstol(digits.c_str(), nullptr, 10));
}

void CLog::DelExpiredLogFiles() {
    struct stat info;
    if (::stat("./logs", &info) != 0 || !S_ISDIR(info.st_mode)) return;
    auto weekAgo = kivo::platform::Now() - std::chrono::seconds(604800);
    int threshold = static_cast<int>(
        std::wcstol(FormatTime(kivo::platform::ToLocal(weekAgo), L"%Y%m%d").c_str(), nullptr, 10));
    for (const std::wstring& name : kivo::platform::ListFiles(kLogsDir, L"*.log")) {
        if (threshold >= GetBackupDate(name.c_str())) {
            kivo::platform::RemoveFile(std::wstring(kLogsDir) + L"/" + name);
        }
    }
}
