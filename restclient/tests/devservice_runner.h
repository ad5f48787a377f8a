#pragma once
// Runs kivo-devservice on an ephemeral loopback port with a fresh data folder, seeded with
// the demo account, for as long as the object lives.

#include <sys/types.h>

#include <string>

namespace kivo::testing {

class DevServiceRunner {
public:
    // `executable`: path of kivo-devservice; `dataDir`: an empty folder it may use.
    DevServiceRunner(const std::string& executable, const std::string& dataDir);
    ~DevServiceRunner();
    DevServiceRunner(const DevServiceRunner&) = delete;
    DevServiceRunner& operator=(const DevServiceRunner&) = delete;

    bool Running() const { return !host_.empty(); }
    const std::string& Host() const { return host_; }      // "127.0.0.1:PORT"
    const std::string& CaPath() const { return caPath_; }  // its authority's certificate

    static constexpr const char* kDemoUser = "demo";
    static constexpr const char* kDemoPassword = "kivo-demo";

private:
    pid_t pid_ = -1;
    std::string host_;
    std::string caPath_;
};

}  // namespace kivo::testing
