#pragma once
// The program's icon in the notification area while the main window exists. Clicks reach
// the main window as WM_TRAY_NOTIFY with the mouse message in lParam's low word
// (WM_LBUTTONUP for a left click, WM_RBUTTONUP for the context click); the main window
// shows itself or its menu.

#include <QIcon>
#include <QObject>

#include "message_router.h"

class QSystemTrayIcon;

namespace kivo::ui {

inline constexpr unsigned kTrayLButtonUp = 0x0202;      // WM_LBUTTONUP
inline constexpr unsigned kTrayLButtonDblClk = 0x0203;  // WM_LBUTTONDBLCLK
inline constexpr unsigned kTrayRButtonUp = 0x0205;      // WM_RBUTTONUP
inline constexpr unsigned kTrayMButtonUp = 0x0208;      // WM_MBUTTONUP

class CGTray : public QObject {
    Q_OBJECT
public:
    explicit CGTray(QObject* parent = nullptr);
    ~CGTray() override;

    // Shows `icon` with the tip "Kivo"; clicks go to `owner`. False when no icon could be
    // shown (no notification area now, or a null icon).
    bool Create(WindowHandle owner, const QIcon& icon);
    // Shows another icon; it becomes the remembered one.
    void ChangeIcon(const QIcon& icon);
    // Shows the remembered icon again.
    void Restore();
    // Removes the icon and forgets the owner.
    void Destroy();

    // Whether the icon is in a notification area now. On X11 Qt docks the icon again by
    // itself when a new tray host appears (checked with a restarted tray under Xvfb).
    bool IsShown() const;
    WindowHandle Owner() const { return owner_; }
    QSystemTrayIcon* TrayIcon() const { return tray_; }

    // Whether the desktop has a notification area now.
    static bool IsAvailable();

    // What a click does: posts WM_TRAY_NOTIFY with `mouseMessage` to the owner.
    void Notify(unsigned mouseMessage);

    // A message from the icon (plain texts); false when the icon is not shown or the desktop
    // shows no such messages. A click on it emits MessageClicked.
    bool ShowMessage(const QString& title, const QString& text);

signals:
    void MessageClicked();

private:
    void OnActivated(int reason);

    QSystemTrayIcon* tray_;
    QIcon icon_;
    WindowHandle owner_ = 0;
    bool shown_ = false;  // the last icon set was not null
};

}  // namespace kivo::ui
