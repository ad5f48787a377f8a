/*
 * Gives every test in the process a private, headless setting before any test runs. A global gtest
 * environment makes a fresh temporary folder with data, config, cache and runtime subfolders and
 * points HOME and the XDG variables into it. It then selects Qt's offscreen platform and creates
 * the one QApplication. At teardown it deletes the application before removing the folder. Home()
 * keeps the folder path in a function-local static, so the environment, TestHome and
 * OpenPrivateLog all share one value. WaitFor drives the Qt event loop in short slices until a
 * condition holds or a deadline passes.
 */
#include "test_environment.h"

#include <gtest/gtest.h>
#include <stdlib.h>

#include <QApplication>
#include <QDeadlineTimer>
#include <filesystem>

#include <VQKernel/VQKernel.h>
#include "platform/text.h"

namespace kivo::test {
namespace {

std::string& Home() {
    static std::string home;
    return home;
}

class QtEnvironment : public ::testing::Environment {
public:
    void SetUp() override {
        // mkdtemp replaces the six X's in place, so the pattern must be a writable array and not a
        // string literal.
        char pattern[] = "/tmp/kivo-client-test.XXXXXX";
        Home() = ::mkdtemp(pattern);
        const std::string& home = Home();
        for (const char* sub : {"/data", "/config", "/cache", "/runtime"}) {
            std::filesystem::create_directories(home + sub);
        }
        // Setting owner_all alone leaves the runtime folder at mode 0700.
        std::filesystem::permissions(home + "/runtime", std::filesystem::perms::owner_all);
        ::setenv("HOME", home.c_str(), 1);
        ::setenv("XDG_DATA_HOME", (home + "/data").c_str(), 1);
        ::setenv("XDG_CONFIG_HOME", (home + "/config").c_str(), 1);
        ::setenv("XDG_CACHE_HOME", (home + "/cache").c_str(), 1);
        // A private keyring or session bus run sets its own runtime folder and bus; keep
        // those.
        if (!::getenv("KIVO_PRIVATE_KEYRING") && !::getenv("KIVO_PRIVATE_SESSION_BUS")) {
            ::setenv("XDG_RUNTIME_DIR", (home + "/runtime").c_str(), 1);
            ::unsetenv("DBUS_SESSION_BUS_ADDRESS");
        }
        ::setenv("QT_QPA_PLATFORM", "offscreen", 1);
        // QApplication keeps references to argc and argv for its whole life, so they are statics
        // rather than locals of SetUp.
        static int argc = 1;
        static char name[] = "kivo_client_tests";
        static char* argv[] = {name, nullptr};
        app_ = new QApplication(argc, argv);
    }
    void TearDown() override {
        delete app_;
        app_ = nullptr;
        std::error_code ec;
        // The error_code overload keeps a failed removal from throwing during teardown.
        std::filesystem::remove_all(Home(), ec);
    }

private:
    QApplication* app_ = nullptr;
};

[[maybe_unused]] ::testing::Environment* const g_environment =
    ::testing::AddGlobalTestEnvironment(new QtEnvironment);

}  // namespace

const std::string& TestHome() { return Home(); }

std::wstring OpenPrivateLog() {
    const std::wstring path = kivo::platform::Utf8ToWide(Home() + "/kivo-test.log");
    IVQKernel::GetInstance()->GetLogPtr()->Open(path.c_str());
    return path;
}

bool WaitFor(const std::function<bool()>& done, int ms) {
    QDeadlineTimer deadline(ms);
    while (!done()) {
        if (deadline.hasExpired()) return false;
        // Each pass handles pending events for at most 50 ms and then delivers posted events
        // before done is checked again. The result is false only when the deadline has expired and
        // done is still false.
        QCoreApplication::processEvents(QEventLoop::AllEvents, 50);
        QCoreApplication::sendPostedEvents();
    }
    return true;
}

}  // namespace kivo::test
