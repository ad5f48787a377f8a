#pragma once
// Where the program and the user's data live.

#include <string>

namespace kivo::platform {

// Full path of the running executable ("/proc/self/exe" resolved); empty on failure.
std::wstring ExecutablePath();

// Per-user data folder: $XDG_DATA_HOME, else $HOME/.local/share. No trailing "/".
std::wstring UserDataDir();

// Per-user configuration folder: $XDG_CONFIG_HOME, else $HOME/.config. No trailing "/".
std::wstring UserConfigDir();

// Per-user cache folder: $XDG_CACHE_HOME, else $HOME/.cache. No trailing "/".
std::wstring UserCacheDir();

// Per-user state folder (logs and crash reports): $XDG_STATE_HOME, else $HOME/.local/state.
// No trailing "/".
std::wstring UserStateDir();

// Creates every directory up to the last "/" of `path`; failures are ignored.
void MakeSureDirectoryPathExists(const std::wstring& path);

// The same, creating the missing directories with mode 0700 (existing ones are left as
// they are). For Kivo's own folders: data, downloads, logs.
void MakeSurePrivateDirectoryPathExists(const std::wstring& path);

// A current system: always 1.
int IsVistaOrLater();

// The folder `name` of the program's run-time data (the skin folder): in the installed
// data folder (<prefix>/share/kivo/) reached from the program's folder `appDir`, so that an
// installed tree works from any prefix; where there is none (the build tree), beside the
// program. A folder left beside an installed program by an older layout is not read.
std::wstring ResourceDir(const std::wstring& appDir, const std::wstring& name);

}  // namespace kivo::platform
