/*
 * Shows freedesktop desktop notifications over the session bus, with asynchronous calls
 * throughout. Show first subscribes to the service's signals, then asks for its capabilities, then
 * sends Notify. Each step that fails emits Failed with the caller's request number. A successful
 * Notify emits Shown with the id the service assigned. Later clicks and closes come in through the
 * subscribed signals and are re-emitted by notification id, so the sender can match them to its
 * requests.
 */
#include "notification_worker.h"

#include <QDBusConnection>
#include <QDBusMessage>
#include <QDBusPendingCallWatcher>
#include <QStringList>
#include <QVariantMap>

#include "app/app_icon.h"
#include "dbus_notification_sender.h"

namespace kivo::ui {
namespace {

const QString kService = QStringLiteral("org.freedesktop.Notifications");
const QString kPath = QStringLiteral("/org/freedesktop/Notifications");
const QString kInterface = QStringLiteral("org.freedesktop.Notifications");

QDBusMessage Call(const QString& method) {
    return QDBusMessage::createMethodCall(kService, kPath, kInterface, method);
}

}  // namespace

bool CNotificationWorker::Subscribe(QDBusConnection& bus) {
    // Subscribing is remembered only when both connections succeed. Otherwise subscribed_ stays
    // false and the next Show tries again.
    if (subscribed_) return true;
    // The signals of whoever owns the service's name now or later.
    subscribed_ = bus.connect(kService, kPath, kInterface, QStringLiteral("ActionInvoked"), this,
                              SLOT(OnActionInvoked(uint, QString))) &&
                  bus.connect(kService, kPath, kInterface, QStringLiteral("NotificationClosed"),
                              this, SLOT(OnNotificationClosed(uint, uint)));
    return subscribed_;
}

void CNotificationWorker::Show(quint64 request, const QString& title, const QString& body,
                               const QString& defaultAction) {
    QDBusConnection bus = QDBusConnection::sessionBus();
    // Without the signals a click could not be heard: the fallback is the better choice.
    if (!bus.isConnected() || !Subscribe(bus)) {
        emit Failed(request);
        return;
    }
    // The watcher is parented to the worker and deleted later in its own finished handler. The
    // call gives up after the sender's timeout, and that reaches the handler as an error.
    auto* watcher =
        new QDBusPendingCallWatcher(bus.asyncCall(Call(QStringLiteral("GetCapabilities")),
                                                  CDBusNotificationSender::kCallTimeoutMs),
                                    this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request, title, body, defaultAction](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                // The reply's first argument is the list of capabilities; a missing list counts as
                // failure.
                if (w->isError() || reply.arguments().isEmpty()) {
                    emit Failed(request);
                    return;
                }
                // A service that reads the body as markup would take "<" and "&" in a file
                // name for tags and entities.
                const bool markup = reply.arguments().constFirst().toStringList().contains(
                    QStringLiteral("body-markup"));
                QDBusConnection bus = QDBusConnection::sessionBus();
                Notify(bus, request, title, markup ? body.toHtmlEscaped() : body, defaultAction);
            });
}

void CNotificationWorker::Notify(QDBusConnection& bus, quint64 request, const QString& title,
                                 const QString& body, const QString& defaultAction) {
    QDBusMessage call = Call(QStringLiteral("Notify"));
    const QVariantMap hints{
        {QStringLiteral("desktop-entry"), QString::fromLatin1(kivo::app::kDesktopFileName)}};
    // The arguments follow the Notify order: application name, replaced id, icon, summary, body,
    // actions, hints and expiry.
    call << QString::fromLatin1(CDBusNotificationSender::kAppName)
         << uint{0}  // a new notification, replacing none
         << QString::fromLatin1(CDBusNotificationSender::kAppIcon) << title << body
         << QStringList{QStringLiteral("default"), defaultAction} << hints
         << int{-1};  // the service's own display time
    auto* watcher = new QDBusPendingCallWatcher(
        bus.asyncCall(call, CDBusNotificationSender::kCallTimeoutMs), this);
    connect(watcher, &QDBusPendingCallWatcher::finished, this,
            [this, request](QDBusPendingCallWatcher* w) {
                w->deleteLater();
                const QDBusMessage reply = w->reply();
                // A successful Notify returns a single uint, the new notification's id. Any other
                // signature is treated as failure.
                if (w->isError() || reply.signature() != QLatin1String("u")) {
                    emit Failed(request);
                    return;
                }
                emit Shown(request, reply.arguments().constFirst().toUInt());
            });
}

// These slots are connected by their string signatures in Subscribe, so their parameter types must
// match the bus signals.
void CNotificationWorker::OnActionInvoked(uint notification, const QString& action) {
    emit ActionInvoked(notification, action);
}

// The close reason is dropped; listeners only learn which notification closed.
void CNotificationWorker::OnNotificationClosed(uint notification, uint /*reason*/) {
    emit Closed(notification);
}

}  // namespace kivo::ui
