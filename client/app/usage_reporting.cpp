/*
 * Keeps one process-wide usage recorder, together with the product and version stamped on each
 * record, behind one mutex. StartUsageReporting opens the recorder and writes the start record
 * before publishing anything into the shared state. RecordActivity copies the recorder and
 * identity under the lock, then submits outside it. StopUsageReporting clears all three, after
 * which RecordActivity returns -1 until the next start.
 */
#include "usage_reporting.h"

#include <VQKernel/VQKernel.h>

#include <memory>
#include <mutex>

#include "usage_recorder.h"

namespace kivo::app {
namespace {

struct Reporting {
    std::mutex lock;
    std::shared_ptr<CUsageRecorder> recorder;
    std::wstring product;
    std::wstring version;
};

Reporting& State() {
    // A function-local static is built once, on first use, even when several threads call at once.
    static Reporting state;
    return state;
}

void LogInfo(const std::wstring& line) {
    IVQKernel::GetInstance()->GetLogPtr()->Info() << line << std::endl;
}

}  // namespace

int StartUsageReporting(const std::wstring& product, const std::wstring& version,
                        const std::wstring& dataDir) {
    auto recorder = std::make_shared<CUsageRecorder>();
    if (!recorder->Open(dataDir + L"/usage.jsonl")) {
        LogInfo(L"TRVClient对象创建失败");
        return -1;
    }
    // The start record is the first one written; when even that fails, nothing is kept.
    if (!recorder->Submit(UsageRecord{product, version, {}, {}})) {
        LogInfo(L"TrvLogBase对象创建失败");
        return -1;
    }
    Reporting& s = State();
    std::lock_guard guard(s.lock);
    // Nothing is published unless the start record succeeded, so a failed start leaves any earlier
    // recorder in place.
    s.recorder = recorder;
    s.product = product;
    s.version = version;
    return 0;
}

int RecordActivity(const std::wstring& name, const std::wstring& detail) {
    std::shared_ptr<CUsageRecorder> recorder;
    UsageRecord record;
    {
        Reporting& s = State();
        std::lock_guard guard(s.lock);
        recorder = s.recorder;
        record = UsageRecord{s.product, s.version, name, detail};
    }
    if (!recorder) return -1;
    // The copied shared_ptr keeps the recorder alive while it submits, even if StopUsageReporting
    // resets the shared one meanwhile.
    recorder->Submit(record);
    LogInfo(L"记录活跃度--用户使用：" + name);
    return 0;
}

void StopUsageReporting() {
    Reporting& s = State();
    std::lock_guard guard(s.lock);
    s.recorder.reset();
    s.product.clear();
    s.version.clear();
}

}  // namespace kivo::app
