#pragma once
// One thread's entry under construction: a stream whose buffer collects the entry's text and,
// at the flush that ends the entry, writes it whole to the log's file.

#include <fstream>
#include <memory>
#include <streambuf>
#include <string>

class CLogSink;

class CLogEntryBuffer : public std::wstreambuf {
public:
    explicit CLogEntryBuffer(std::weak_ptr<CLogSink> sink) : sink_(std::move(sink)) {}

    // Drops what an unfinished entry left (an operand that threw, say).
    void Reset() { pending_.clear(); }
    bool Expired() const { return sink_.expired(); }

protected:
    int_type overflow(int_type ch) override;
    std::streamsize xsputn(const wchar_t* text, std::streamsize count) override;
    int sync() override;

private:
    std::weak_ptr<CLogSink> sink_;
    std::wstring pending_;
};

class CLogEntry {
public:
    explicit CLogEntry(std::weak_ptr<CLogSink> sink);
    CLogEntry(const CLogEntry&) = delete;
    CLogEntry& operator=(const CLogEntry&) = delete;

    CLogEntryBuffer buffer;
    std::basic_ofstream<wchar_t> stream;
};
