// Installs ZULCore and VQKernel into a private prefix, builds a program that sees only that
// prefix, and lets it sign in to kivo-devservice and run every request.

#include <gtest/gtest.h>
#include <stdlib.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>

#include "devservice/testing/devservice_process.h"

namespace kivo::testing {
namespace {

// std::system returns a wait status. This gives the exit code on a normal exit, and -1 when the
// command was ended by a signal.
int Shell(const std::string& command) {
    int rc = std::system(command.c_str());
    return WIFEXITED(rc) ? WEXITSTATUS(rc) : -1;
}

// Single quotes keep spaces and shell characters in a path together as one word.
std::string Quote(const std::string& s) { return "'" + s + "'"; }

TEST(InstallConsumer, SignsInAndRunsEveryRequestFromTheInstalledPrefix) {
    // mkdtemp replaces the XXXXXX and creates the directory.
    char buf[] = "/tmp/kivo-consumer-XXXXXX";
    ASSERT_NE(mkdtemp(buf), nullptr);
    const std::string work = buf;
    const std::string prefix = work + "/prefix";
    const std::string cmake = Quote(KIVO_CMAKE_COMMAND);
    // Installs the runtime and development components of both libraries into the private prefix.
    for (const char* component : {"ZULCore", "ZULCore-dev", "VQKernel", "VQKernel-dev"}) {
        ASSERT_EQ(Shell(cmake + " --install " + Quote(KIVO_BUILD_DIR) + " --prefix " +
                        Quote(prefix) + " --component " + component + " >/dev/null"),
                  0)
            << component;
    }
    // Configures the consumer project against the prefix with the same sanitizer flags; the output
    // goes to configure.txt.
    ASSERT_EQ(Shell(cmake + " -S " + Quote(KIVO_CONSUMER_DIR) + " -B " + Quote(work + "/build") +
                    " -DPREFIX=" + Quote(prefix) + " " +
                    Quote(std::string("-DCMAKE_CXX_FLAGS=") + KIVO_SANITIZER_FLAGS) + " >" +
                    Quote(work + "/configure.txt") + " 2>&1"),
              0);
    ASSERT_EQ(Shell(cmake + " --build " + Quote(work + "/build") + " >" +
                    Quote(work + "/build.txt") + " 2>&1"),
              0)
        << "see " << work << "/build.txt";

    // Nothing of the build tree may be needed: the headers come from the prefix only.
    EXPECT_TRUE(std::filesystem::exists(prefix + "/include/ZULCore/ZULCore.h"));

    DevServiceOptions options;
    options.seed_demo = true;
    DevServiceProcess service(options);
    // These variables are inherited by the consumer started through std::system. The config home
    // sits inside the work directory, so the consumer writes nothing outside it.
    setenv("XDG_CONFIG_HOME", (work + "/config").c_str(), 1);
    setenv("KIVO_ACCOUNT_HOST", service.Host().c_str(), 1);
    setenv("KIVO_API_HOST", service.Host().c_str(), 1);
    setenv("KIVO_CA_BUNDLE", service.CaPath().c_str(), 1);
    std::string run = "cd " + Quote(work) + " && " + Quote(work + "/build/zulcore_consumer") +
                      " demo kivo-demo " + KIVO_CLIENT_ID + " " + KIVO_CLIENT_SECRET + " " +
                      Quote(work + "/consumer.log");
    // The consumer receives the demo credentials, the client id and secret, and a log path, and
    // must exit with 0.
    EXPECT_EQ(Shell(run), 0);

    std::error_code ignored;
    // On failure the work directory is kept, so its build output and logs can be inspected.
    if (!HasFailure()) std::filesystem::remove_all(work, ignored);
}

}  // namespace
}  // namespace kivo::testing
