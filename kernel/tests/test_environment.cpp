// Every kernel test runs in a private folder: the data folder, the logs folder and the
// downloads live below it, never in the real user's home. Child processes that a test starts
// inherit the same folder through KIVO_TEST_ROOT.
#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <string>

namespace {

const bool kPrivateHome = [] {
    namespace fs = std::filesystem;
    const char* inherited = getenv("KIVO_TEST_ROOT");
    fs::path root = inherited ? fs::path(inherited)
                              : fs::temp_directory_path() /
                                    ("kivo-kernel-tests-" + std::to_string(getpid()));
    if (!inherited) {
        fs::remove_all(root);
        fs::create_directories(root / "home");
        setenv("KIVO_TEST_ROOT", root.c_str(), 1);
    }
    setenv("HOME", (root / "home").c_str(), 1);
    setenv("XDG_DATA_HOME", (root / "home/.local/share").c_str(), 1);
    if (chdir(root.c_str()) != 0) abort();
    return true;
}();

}  // namespace
