#include "rest_fixture.h"

#include <VQKernel/VQKernel.h>
#include <unistd.h>

#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/deployment.h"
#include "platform/text.h"
#include "testing_hooks.h"

namespace kivo::testing {

ZULCompletion CompletionProbe::Callback() {
    return [this](unsigned long result, std::wstring& text, std::wstring tag) {
        // Notified under the lock: the waiter may destroy the probe as soon as it sees the call.
        std::lock_guard<std::mutex> lock(mutex_);
        calls_.push_back(Call{result, text, std::move(tag)});
        cv_.notify_all();
    };
}

std::vector<CompletionProbe::Call> CompletionProbe::WaitFor(size_t count,
                                                            std::chrono::milliseconds limit) {
    std::unique_lock<std::mutex> lock(mutex_);
    cv_.wait_for(lock, limit, [&] { return calls_.size() >= count; });
    return calls_;
}

std::vector<CompletionProbe::Call> CompletionProbe::Calls() {
    std::lock_guard<std::mutex> lock(mutex_);
    return calls_;
}

const TestPki& RestFixture::Pki() {
    static const TestPki pki = MakeTestPki();
    return pki;
}

void RestFixture::SetUp() {
    char buf[] = "/tmp/kivo-rest-XXXXXX";
    ASSERT_NE(mkdtemp(buf), nullptr);
    dir_ = buf;
    oldCwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);  // the log sets old files aside below ./logs
    setenv("XDG_CONFIG_HOME", (dir_ + "/config").c_str(), 1);

    caPath_ = dir_ + "/ca.pem";
    std::ofstream(caPath_) << Pki().caPem;
    server_ = std::make_unique<RecordingServer>(Pki().certPem, Pki().keyPem);
    setenv("KIVO_ACCOUNT_HOST", server_->Host().c_str(), 1);
    setenv("KIVO_API_HOST", server_->Host().c_str(), 1);
    setenv("KIVO_CA_BUNDLE", caPath_.c_str(), 1);
    setenv("KIVO_CONNECT_TIMEOUT", "60", 1);  // generous: sanitizer builds are slow
    setenv("KIVO_STALL_TIMEOUT", "60", 1);
    platform::ReloadDeploymentForTesting();
    ZULCoreReloadDeploymentForTesting();

    logPath_ = dir_ + "/test.log";
    IVQKernel::GetInstance()->GetLogPtr()->Open(platform::Utf8ToWide(logPath_).c_str());
}

void RestFixture::TearDown() {
    server_.reset();
    std::filesystem::current_path(oldCwd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

void RestFixture::SetSetting(const char* variable, const std::string& value) {
    setenv(variable, value.c_str(), 1);
    platform::ReloadDeploymentForTesting();
    ZULCoreReloadDeploymentForTesting();
}

std::string RestFixture::LogText() const {
    std::ifstream in(logPath_, std::ios::binary);
    std::ostringstream text;
    text << in.rdbuf();
    return text.str();
}

std::vector<std::string> RestFixture::ErrorLines() const {
    std::vector<std::string> lines;
    std::istringstream in(LogText());
    std::string line;
    while (std::getline(in, line)) {
        if (line.find("<x> ") != std::string::npos) lines.push_back(line);
    }
    return lines;
}

}  // namespace kivo::testing
