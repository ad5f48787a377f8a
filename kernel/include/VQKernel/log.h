#pragma once
// The application's text log: a wide output stream whose entries start with a time stamp and
// a level mark and end with std::endl. The file is reopened, and the previous one set aside
// into ./logs, at the first entry of each new day.
//
// Entries of several threads never interleave: a head takes the entry lock for the calling
// thread and the std::endl (flush) that ends the entry releases it.

#include <chrono>
#include <fstream>
#include <functional>
#include <memory>
#include <string>

class CLogBuffer;

class CLog : public std::basic_ofstream<wchar_t> {
public:
    using Stream = std::basic_ofstream<wchar_t>;

    CLog();
    explicit CLog(const wchar_t* path);
    virtual ~CLog();

    void Open(const wchar_t* path);

    Stream& Info();
    Stream& Warn();
    Stream& Err();

    static Stream& IH(Stream& stream);
    static Stream& WI(Stream& stream);
    static Stream& EI(Stream& stream);

#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wclass-conversion"
    // The log as a plain stream (a CLog already is one; kept for callers that ask for it).
    operator Stream&() { return *this; }
#pragma GCC diagnostic pop

    static void DelExpiredLogFiles();
    static int GetBackupDate(const wchar_t* fileName);

    // The wall clock the log reads (time stamps, day change, backup names); empty restores
    // the system clock. Lets tests cross midnight without waiting.
    static void SetClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

protected:
    Stream& InfoHead();
    Stream& WarnHead();
    Stream& ErrHead();
    Stream& TimeStamp();
    void Backup();

private:
    Stream& Head(const wchar_t* mark, bool clearState);

    std::unique_ptr<CLogBuffer> m_buffer;
    unsigned short m_day = 0xFFFF;
    std::wstring m_path;
};

// Lets the heads be inserted as manipulators: log << CLog::IH << L"text" << std::endl.
inline CLog::Stream& operator<<(CLog::Stream& stream, CLog::Stream& (*manipulator)(CLog::Stream&)) {
    return manipulator(stream);
}
