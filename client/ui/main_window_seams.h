#pragma once
// What the main window asks of the desktop through a seam, so that tests can answer it:
// questions, pickers, the name dialog, the browser and whether there is a notification
// area. Empty members fall back to the real dialogs and services.

#include <QString>
#include <QStringList>
#include <QUrl>
#include <functional>
#include <optional>
#include <string>

class QWidget;

namespace kivo::ui {

class CInputDirNameDlg;

struct MainWindowSeams {
    // A yes/no question in a message box; true for yes.
    std::function<bool(QWidget* parent, const QString& text)> askYesNo;
    // A folder picker; empty when cancelled.
    std::function<QString(QWidget* parent)> pickFolder;
    // A multi-select picker of existing files; empty when cancelled.
    std::function<QStringList(QWidget* parent)> pickFiles;
    // The name dialog opened with `initial`; the accepted name, or nothing on cancel.
    std::function<std::optional<QString>(CInputDirNameDlg& dialog, const QString& initial)> askName;
    // Opens an http/https address in the desktop's browser.
    std::function<bool(const QUrl& url)> openUrl;
    // Whether the desktop has a notification area.
    std::function<bool()> trayAvailable;
    // Hands a new access token to the transfer engine (after signing in again).
    std::function<void(const std::wstring& accessToken)> setTransferToken;
};

}  // namespace kivo::ui
