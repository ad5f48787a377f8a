/*
 * Runs on the client's thread. With no session bus it answers at once with failure. Otherwise it
 * sends ShowItems asynchronously with the client's timeout and, under the same id, reports whether
 * the reply was an error. A watcher parented to the worker carries the id until the reply or the
 * timeout arrives.
 */
#include "file_manager_worker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>

#include "file_manager_client.h"

namespace kivo::ui {

void CFileManagerWorker::Show(quint64 id, const QString& uri) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    if (!bus.isConnected()) {
        emit Finished(id, false);
        return;
    }
    QDBusMessage call = QDBusMessage::createMethodCall(
        QStringLiteral("org.freedesktop.FileManager1"),
        QStringLiteral("/org/freedesktop/FileManager1"),
        QStringLiteral("org.freedesktop.FileManager1"), QStringLiteral("ShowItems"));
    call << QStringList{uri} << QString();  // the items, no startup id
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(call, CFileManagerClient::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, id](QDBusPendingCallWatcher* w) {
                // A timeout also counts as an error, so it runs the caller's fallback like any
                // failed call.
                emit Finished(id, !w->isError());
                w->deleteLater();
            });
}

}  // namespace kivo::ui
