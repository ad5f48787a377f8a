#pragma once
// Every client test runs headless in a private home: HOME and the XDG folders point into a
// temporary folder made before the kernel computes its paths, and Qt renders offscreen.

#include <QString>
#include <functional>
#include <string>

namespace kivo::test {

// The temporary home of this test process.
const std::string& TestHome();

// A log file of this process only (the kernel's log path lies beside the test program and
// is shared by test processes running in parallel). Opens the kernel's log there.
std::wstring OpenPrivateLog();

// Runs the Qt event loop until `done` is true or `ms` milliseconds have passed.
bool WaitFor(const std::function<bool()>& done, int ms = 20000);

}  // namespace kivo::test
