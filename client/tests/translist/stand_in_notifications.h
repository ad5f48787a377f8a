#pragma once
// A notification service that only listens: it owns org.freedesktop.Notifications on its own
// connection to the session bus, keeps every Notify call, and clicks a notification on
// request by sending ActionInvoked and NotificationClosed as a desktop does.

#include <QDBusConnection>
#include <QDBusMessage>
#include <QObject>
#include <QStringList>
#include <QVariantMap>
#include <vector>

namespace kivo::test {

class CStandInNotifications : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.Notifications")
public:
    struct Call {
        QString appName;
        uint replacesId = 0;
        QString appIcon;
        QString summary;
        QString body;
        QStringList actions;
        QVariantMap hints;
        int expireTimeout = 0;
        uint id = 0;  // what the service answered
    };

    // False when the bus cannot be reached or the name is taken.
    bool Register() {
        bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("kivo-stand-in-notifications"));
        return bus_.isConnected() &&
               bus_.registerObject(QStringLiteral("/org/freedesktop/Notifications"), this,
                                   QDBusConnection::ExportAllSlots) &&
               bus_.registerService(QStringLiteral("org.freedesktop.Notifications"));
    }
    ~CStandInNotifications() override {
        if (bus_.isConnected()) {
            bus_.unregisterService(QStringLiteral("org.freedesktop.Notifications"));
            bus_.unregisterObject(QStringLiteral("/org/freedesktop/Notifications"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kivo-stand-in-notifications"));
    }

    // The user clicks notification `id`: its action, then its closing (reason 2, dismissed).
    bool Click(uint id, const QString& action = QStringLiteral("default")) {
        return Emit(QStringLiteral("ActionInvoked"), {id, action}) &&
               Emit(QStringLiteral("NotificationClosed"), {id, uint{2}});
    }

    QStringList capabilities{QStringLiteral("actions"), QStringLiteral("body"),
                             QStringLiteral("body-markup")};
    std::vector<Call> calls;

public slots:
    QStringList GetCapabilities() { return capabilities; }
    uint Notify(const QString& appName, uint replacesId, const QString& appIcon,
                const QString& summary, const QString& body, const QStringList& actions,
                const QVariantMap& hints, int expireTimeout) {
        const uint id = nextId_++;
        calls.push_back(
            {appName, replacesId, appIcon, summary, body, actions, hints, expireTimeout, id});
        return id;
    }
    void CloseNotification(uint id) { Emit(QStringLiteral("NotificationClosed"), {id, uint{3}}); }

private:
    bool Emit(const QString& name, const QVariantList& arguments) {
        QDBusMessage signal =
            QDBusMessage::createSignal(QStringLiteral("/org/freedesktop/Notifications"),
                                       QStringLiteral("org.freedesktop.Notifications"), name);
        signal.setArguments(arguments);
        return bus_.send(signal);
    }

    QDBusConnection bus_{QString()};
    uint nextId_ = 41;  // ids of other programs' notifications came before
};

}  // namespace kivo::test
