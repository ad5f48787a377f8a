#pragma once
// The application's text log: entries start with a time stamp and a level mark and end with
// std::endl. The file is reopened, and the previous one set aside into the "logs" folder
// beside it, at the first entry of each new day.
//
// Each thread builds its entry in a buffer of its own: Info(), Warn() and Err() return that
// thread's entry stream, and the std::endl (flush) that ends the entry writes it whole to the
// file under a short lock. No lock is held while the caller's operands are evaluated, so an
// operand that throws or takes another lock can neither block nor deadlock the log.

#include <chrono>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <streambuf>
#include <string>

class CLogSink;
class CLogEntry;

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
    // Text inserted here also collects per thread and is written at the flush.
    operator Stream&() { return *this; }
#pragma GCC diagnostic pop

    // Removes backups of the most recently opened log (files "<name>.<14 digits>.log" in the
    // "logs" folder beside it) that are a week old or older. Other files are never touched.
    static void DelExpiredLogFiles();
    static int GetBackupDate(const wchar_t* fileName);

    // The wall clock the log reads (time stamps, day change, backup names); empty restores
    // the system clock. Lets tests cross midnight without waiting.
    static void SetClockForTesting(std::function<std::chrono::system_clock::time_point()> clock);

protected:
    Stream& InfoHead();
    Stream& WarnHead();
    Stream& ErrHead();
    // Day check (a new day reopens the file), then the time stamp into the calling thread's
    // entry; returns that entry's stream.
    Stream& TimeStamp();
    // Sets the current file aside into the "logs" folder beside it.
    void Backup();

private:
    class DirectBuffer : public std::wstreambuf {
    public:
        explicit DirectBuffer(CLog& log) : log_(log) {}

    protected:
        int_type overflow(int_type ch) override;
        std::streamsize xsputn(const wchar_t* text, std::streamsize count) override;
        int sync() override;

    private:
        CLog& log_;
    };

    Stream& Head(const wchar_t* mark, bool clearState);
    CLogEntry& ThreadEntry();

    std::shared_ptr<CLogSink> m_sink;
    uint64_t m_serial;
    DirectBuffer m_direct;
};

// Lets the heads be inserted as manipulators: log << CLog::IH << L"text" << std::endl.
inline CLog::Stream& operator<<(CLog::Stream& stream, CLog::Stream& (*manipulator)(CLog::Stream&)) {
    return manipulator(stream);
}
