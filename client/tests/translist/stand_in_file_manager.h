#pragma once
// A file manager that only listens: it owns org.freedesktop.FileManager1 on its own
// connection to the session bus and keeps what ShowItems was asked to show.

#include <QDBusConnection>
#include <QObject>
#include <QStringList>
#include <vector>

namespace kivo::test {

class CStandInFileManager : public QObject {
    Q_OBJECT
    Q_CLASSINFO("D-Bus Interface", "org.freedesktop.FileManager1")
public:
    // False when the bus cannot be reached or the name is taken.
    bool Register() {
        bus_ = QDBusConnection::connectToBus(QDBusConnection::SessionBus,
                                             QStringLiteral("kivo-stand-in-file-manager"));
        return bus_.isConnected() &&
               bus_.registerObject(QStringLiteral("/org/freedesktop/FileManager1"), this,
                                   QDBusConnection::ExportAllSlots) &&
               bus_.registerService(QStringLiteral("org.freedesktop.FileManager1"));
    }
    ~CStandInFileManager() override {
        if (bus_.isConnected()) {
            bus_.unregisterService(QStringLiteral("org.freedesktop.FileManager1"));
            bus_.unregisterObject(QStringLiteral("/org/freedesktop/FileManager1"));
        }
        QDBusConnection::disconnectFromBus(QStringLiteral("kivo-stand-in-file-manager"));
    }

    std::vector<QStringList> shown;
    std::vector<QString> startupIds;

public slots:
    void ShowItems(const QStringList& uris, const QString& startupId) {
        shown.push_back(uris);
        startupIds.push_back(startupId);
    }

private:
    QDBusConnection bus_{QString()};
};

}  // namespace kivo::test
