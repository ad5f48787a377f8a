#pragma once

#include <gtest/gtest.h>

#include <memory>

#include "devservice_process.h"

namespace kivo::testing {

// A fixture with a fresh service for every test. Override ServiceOptions() to seed the demo
// account or start with fault rules.
class DevServiceTest : public ::testing::Test {
protected:
    virtual DevServiceOptions ServiceOptions() const { return {}; }
    void SetUp() override { service_ = std::make_unique<DevServiceProcess>(ServiceOptions()); }
    void TearDown() override { service_.reset(); }
    DevServiceProcess& Service() { return *service_; }

private:
    std::unique_ptr<DevServiceProcess> service_;
};

// One seeded service shared by all tests of a suite, for suites that only read.
class SharedDevServiceTest : public ::testing::Test {
protected:
    static void SetUpTestSuite() {
        DevServiceOptions options;
        options.seed_demo = true;
        shared_ = new DevServiceProcess(options);
    }
    static void TearDownTestSuite() {
        delete shared_;
        shared_ = nullptr;
    }
    static DevServiceProcess& Service() { return *shared_; }

private:
    static inline DevServiceProcess* shared_ = nullptr;
};

}  // namespace kivo::testing
