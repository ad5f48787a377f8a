/*
 * Wraps one Qt tray icon. Create and ChangeIcon remember the icon and count it as shown only when
 * it is not null. Destroy hides the icon and clears the owner. Each activation is mapped to a
 * mouse message that is posted to the owner. IsShown needs four things at once: an owner, a
 * non-null last icon, a visible tray icon and a notification area.
 */
#include "gtray.h"

#include <QSystemTrayIcon>

#include "messages.h"

namespace kivo::ui {

CGTray::CGTray(QObject* parent) : QObject(parent), tray_(new QSystemTrayIcon(this)) {
    tray_->setToolTip(QStringLiteral("Kivo"));
    connect(tray_, &QSystemTrayIcon::activated, this,
            [this](QSystemTrayIcon::ActivationReason reason) { OnActivated(reason); });
    connect(tray_, &QSystemTrayIcon::messageClicked, this, &CGTray::MessageClicked);
}

CGTray::~CGTray() { Destroy(); }

bool CGTray::IsAvailable() { return QSystemTrayIcon::isSystemTrayAvailable(); }

bool CGTray::IsShown() const { return shown_ && owner_ && tray_->isVisible() && IsAvailable(); }

bool CGTray::Create(WindowHandle owner, const QIcon& icon) {
    owner_ = owner;
    icon_ = icon;
    tray_->setIcon(icon);
    tray_->setToolTip(QStringLiteral("Kivo"));
    shown_ = !icon.isNull();
    // A null icon never shows the tray icon, and Create then reports false.
    if (!shown_) return false;
    tray_->show();
    return IsShown();
}

void CGTray::ChangeIcon(const QIcon& icon) {
    icon_ = icon;
    tray_->setIcon(icon);
    shown_ = !icon.isNull();
}

void CGTray::Restore() { ChangeIcon(icon_); }

void CGTray::Destroy() {
    if (owner_) {
        Restore();
        tray_->hide();
        // Clearing the owner makes later Notify calls post nothing. It also makes a second
        // Destroy, such as the one in the destructor, leave the icon alone.
        owner_ = 0;
    }
    shown_ = false;
}

void CGTray::Notify(unsigned mouseMessage) {
    if (owner_) CMessageRouter::PostMessage(owner_, WM_TRAY_NOTIFY, 0, mouseMessage);
}

bool CGTray::ShowMessage(const QString& title, const QString& text) {
    if (!IsShown() || !QSystemTrayIcon::supportsMessages()) return false;
    tray_->showMessage(title, text, icon_);
    return true;
}

void CGTray::OnActivated(int reason) {
    switch (static_cast<QSystemTrayIcon::ActivationReason>(reason)) {
        case QSystemTrayIcon::Trigger:
            Notify(kTrayLButtonUp);
            break;
        case QSystemTrayIcon::DoubleClick:
            Notify(kTrayLButtonDblClk);
            break;
        case QSystemTrayIcon::Context:
            Notify(kTrayRButtonUp);
            break;
        case QSystemTrayIcon::MiddleClick:
            Notify(kTrayMButtonUp);
            break;
        default:
            break;
    }
}

}  // namespace kivo::ui
