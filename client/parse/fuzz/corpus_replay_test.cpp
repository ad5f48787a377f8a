// Runs every file of the fuzz corpus through the fuzz entry, as part of the ordinary suite.

#include <gtest/gtest.h>
#include <unistd.h>

#include <cstdint>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <string>

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size);

TEST(FuzzCorpus, EverySeedPassesTheFuzzChecks) {
    const std::filesystem::path corpus = KIVO_FUZZ_CORPUS;
    ASSERT_TRUE(std::filesystem::is_directory(corpus));
    // Failures are logged; keep whatever the log sets aside out of the build tree.
    const std::filesystem::path home = std::filesystem::current_path();
    const std::filesystem::path scratch =
        std::filesystem::temp_directory_path() / ("kivo-fuzz-replay-" + std::to_string(getpid()));
    std::filesystem::create_directories(scratch);
    std::filesystem::current_path(scratch);
    bool any = false;
    for (const auto& entry : std::filesystem::directory_iterator(corpus)) {
        if (!entry.is_regular_file()) continue;
        std::ifstream in(entry.path(), std::ios::binary);
        std::string bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
        SCOPED_TRACE(entry.path().filename().string());
        EXPECT_EQ(
            LLVMFuzzerTestOneInput(reinterpret_cast<const uint8_t*>(bytes.data()), bytes.size()),
            0);
        any = true;
    }
    EXPECT_TRUE(any);
    std::filesystem::current_path(home);
    std::filesystem::remove_all(scratch);
}
