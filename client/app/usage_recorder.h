#pragma once
// The local usage recorder: every submitted record becomes one JSON line appended to a file
// (usage.jsonl in the data folder). It stands in for the maker's usage-reporting service and
// sends nothing anywhere.

#include <mutex>
#include <string>

namespace kivo::app {

// One record: the product of the start, then an activity (empty for the start record).
struct UsageRecord {
    std::wstring product;
    std::wstring version;
    std::wstring activity;
    std::wstring detail;
};

class CUsageRecorder {
public:
    // False when the file cannot be opened for appending.
    bool Open(const std::wstring& path);
    // Appends one line; safe from any thread.
    bool Submit(const UsageRecord& record);

    static std::string ToJsonLine(const UsageRecord& record, const std::string& time);

private:
    std::mutex lock_;
    std::string path_;
};

}  // namespace kivo::app
