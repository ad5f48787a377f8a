#pragma once
// Shared set-up of the REST client tests: a private folder as working directory, a fresh
// kernel log file in it, a recording HTTPS server on loopback whose authority is the
// configured CA bundle, and the deployment settings pointing at that server.

#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "ZULCore/ZULCore.h"
#include "recording_server.h"
#include "test_pki.h"

namespace kivo::testing {

// Collects completion calls.
class CompletionProbe {
public:
    struct Call {
        unsigned long result = 0;
        std::wstring text;
        std::wstring tag;
    };

    ZULCompletion Callback();
    // Waits until at least `count` calls arrived (at most `limit`); returns the calls so far.
    std::vector<Call> WaitFor(size_t count,
                              std::chrono::milliseconds limit = std::chrono::seconds(20));
    std::vector<Call> Calls();

private:
    std::mutex mutex_;
    std::condition_variable cv_;
    std::vector<Call> calls_;
};

class RestFixture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Sets a KIVO_* variable and reloads the deployment settings.
    void SetSetting(const char* variable, const std::string& value);
    // Whole text of the kernel log file of this test.
    std::string LogText() const;
    // Lines of the log whose level mark is the error mark.
    std::vector<std::string> ErrorLines() const;

    static const TestPki& Pki();

    std::string dir_;
    std::string logPath_;
    std::string caPath_;
    std::unique_ptr<RecordingServer> server_;

private:
    std::string oldCwd_;
};

}  // namespace kivo::testing
