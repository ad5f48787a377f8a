#pragma once
// A check of an installed program, run when the environment variable KIVO_SELF_CHECK is
// set: it prints where the program finds its run-time data and whether each part can be
// used, one "what: value" line each, and ends without showing a window, claiming the
// single instance or opening the log.

class CAppPath;

namespace kivo::app {

// Loads the skin and the file-type icon strip from the kernel's skin folder and looks at
// the window icon. 0 when everything was found, 1 otherwise.
int RunSelfCheck(const CAppPath& paths);

}  // namespace kivo::app
