#pragma once
// Desktop notifications through the freedesktop notification service
// (org.freedesktop.Notifications on the session bus): Notify with the program's name and
// icon, the desktop entry and a default action; a click on one of ours (its ActionInvoked)
// emits Clicked. The bus is reached from a thread of this object's own, so the caller (the
// UI thread) never waits on D-Bus; when no service answers, Unavailable follows on the
// caller's thread.

#include <QThread>
#include <map>
#include <set>
#include <utility>

#include "notification_sender.h"

namespace kivo::ui {

class CNotificationWorker;

class CDBusNotificationSender : public CNotificationSender {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 10000;
    static constexpr char kAppName[] = "Kivo";
    // The icon name of the desktop entry and the icon theme files.
    static constexpr char kAppIcon[] = "kivo";
    // `defaultAction` labels the default action for services that show it as a button.
    explicit CDBusNotificationSender(const QString& defaultAction, QObject* parent = nullptr);
    ~CDBusNotificationSender() override;

    void Send(const QString& title, const QString& body) override;

signals:
    void Requested(quint64 request, const QString& title, const QString& body,
                   const QString& defaultAction);

private slots:
    void OnShown(quint64 request, uint notification);
    void OnFailed(quint64 request);
    void OnActionInvoked(uint notification, const QString& action);
    void OnClosed(uint notification);

private:
    QString defaultAction_;
    QThread thread_;
    CNotificationWorker* worker_;
    quint64 nextRequest_ = 1;
    std::map<quint64, std::pair<QString, QString>> pending_;  // title and body, for Unavailable
    std::set<uint> shown_;  // ids of our notifications the service still shows
};

}  // namespace kivo::ui
