#pragma once
// The bus side of CDBusNotificationSender: lives on the sender's thread, connects to the
// session bus there and talks to org.freedesktop.Notifications without blocking that
// thread's event loop either. It asks the service's capabilities (to know whether the body
// is read as markup), then sends Notify; it hears the service's ActionInvoked and
// NotificationClosed signals.

#include <QObject>
#include <QString>

class QDBusConnection;

namespace kivo::ui {

class CNotificationWorker : public QObject {
    Q_OBJECT
public:
    using QObject::QObject;

public slots:
    void Show(quint64 request, const QString& title, const QString& body,
              const QString& defaultAction);

signals:
    void Shown(quint64 request, uint notification);
    void Failed(quint64 request);
    void ActionInvoked(uint notification, const QString& action);
    void Closed(uint notification);

private slots:
    void OnActionInvoked(uint notification, const QString& action);
    void OnNotificationClosed(uint notification, uint reason);

private:
    void Notify(QDBusConnection& bus, quint64 request, const QString& title, const QString& body,
                const QString& defaultAction);
    bool Subscribe(QDBusConnection& bus);

    bool subscribed_ = false;
};

}  // namespace kivo::ui
