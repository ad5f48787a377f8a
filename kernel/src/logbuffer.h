#pragma once
// Stream buffer behind CLog: collects one entry's wide text and writes it to the file as UTF-8
// when the entry is flushed. It also carries the entry lock that keeps threads' entries apart.

#include <atomic>
#include <cstdio>
#include <mutex>
#include <streambuf>
#include <string>
#include <thread>

class CLogBuffer : public std::wstreambuf {
public:
    ~CLogBuffer() override;

    bool Open(const std::string& path);
    void Close();
    bool IsOpen() const { return m_file != nullptr; }

    // Takes the entry lock unless this thread holds it already; true when it was taken now.
    bool BeginEntry();
    // Releases the entry lock if this thread holds it.
    void EndEntry();
    // Writes what is pending to the file without ending the entry.
    void WritePending();

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const wchar_t* text, std::streamsize count) override;
    int sync() override;

private:
    std::FILE* m_file = nullptr;
    std::wstring m_pending;
    std::mutex m_entryMutex;
    std::atomic<std::thread::id> m_owner{};
};
