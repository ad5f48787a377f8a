#pragma once
// Points the kernel log at a fresh file in a private working folder and hands out the lines
// written since the last look.

#include <gtest/gtest.h>

#include <string>
#include <vector>

namespace kivo::testing {

class LogCapture : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Texts (after the level mark) of the entries written since the last call, with the mark.
    std::vector<std::string> NewEntries();

private:
    std::string dir_;
    std::string oldCwd_;
    std::string logPath_;
    size_t seen_ = 0;
};

}  // namespace kivo::testing
