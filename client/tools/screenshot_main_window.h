#pragma once
// Screenshots of the main window signed in to the demo account of a local service.

#include <QString>

// Writes main-window.png, main-window-menu.png, name-dialog.png and about.png into `out`.
bool SaveMainWindowShots(const QString& out);
