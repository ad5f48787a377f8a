#pragma once
// The application icon: the cloud mark of resources/icons/, compiled into the program so
// that every window and the tray show it however the program was installed.

#include <QIcon>

namespace kivo::app {

// The desktop entry's id; on Wayland also the window's application id.
inline constexpr const char* kDesktopFileName = "cloud.kivo.Kivo";

// Every rendered size of the icon (16 to 256 pixels).
QIcon KivoAppIcon();

}  // namespace kivo::app
