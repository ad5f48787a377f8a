#pragma once
// The program's start-up and shutdown.

#include <string>

namespace kivo::desktop {
class PasswordVault;
}  // namespace kivo::desktop

namespace kivo::app {

// The product version of this build (from the CMake project version).
std::wstring ProductVersion();

class CKivoApp {
public:
    // Start-up, the login dialog, after a sign-in the autostart query and the main window;
    // then shutdown. Returns the process's exit code.
    int Run(int argc, char** argv);

    // Reads the version of the running program: both texts from the build. True when both
    // were filled.
    static bool ReadVersionInfo(std::wstring& fileVersion, std::wstring& productVersion);

private:
    // Runs the main window after a successful sign-in, until the user exits.
    int RunMainWindow(const std::wstring& userName, desktop::PasswordVault& vault);

    void StartUpdater();
};

}  // namespace kivo::app
