/*
 * Gives each test its own temporary folder as working directory and points the kernel log at a
 * file inside it. NewEntries remembers how many bytes of the file it has already handed out, so
 * each call returns only the entries written since the previous one.
 */
#include "log_capture.h"

#include <VQKernel/VQKernel.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>

#include "platform/text.h"

namespace kivo::testing {

void LogCapture::SetUp() {
    char buf[] = "/tmp/kivo-parse-XXXXXX";
    // mkdtemp replaces the X's in buf with a unique name and creates the folder.
    ASSERT_NE(mkdtemp(buf), nullptr);
    dir_ = buf;
    oldCwd_ = std::filesystem::current_path().string();
    std::filesystem::current_path(dir_);
    logPath_ = dir_ + "/parse.log";
    IVQKernel::GetInstance()->GetLogPtr()->Open(platform::Utf8ToWide(logPath_).c_str());
    NewEntries();  // skip the start header
}

void LogCapture::TearDown() {
    // The old working folder is restored before the temporary one is removed.
    std::filesystem::current_path(oldCwd_);
    std::error_code ignored;
    std::filesystem::remove_all(dir_, ignored);
}

std::vector<std::string> LogCapture::NewEntries() {
    std::ifstream in(logPath_, std::ios::binary);
    std::ostringstream all;
    all << in.rdbuf();
    std::string text = all.str();
    std::vector<std::string> entries;
    // std::min keeps substr from throwing if the file has become shorter than what was seen.
    std::istringstream lines(text.substr(std::min(seen_, text.size())));
    seen_ = text.size();
    std::string line;
    while (std::getline(lines, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        // Only lines containing '<' count, and each is cut to start at its level mark, such as
        // "<i> ".
        size_t mark = line.find('<');
        if (mark != std::string::npos) entries.push_back(line.substr(mark));
    }
    return entries;
}

}  // namespace kivo::testing
