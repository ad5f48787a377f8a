/*
 * Runs a worker object on its own thread and talks to it only through queued signals. Send files
 * the title and body under a new request id and asks the worker to show them. The worker's Shown,
 * Failed, ActionInvoked and Closed reports come back to the sender's thread, where the id maps
 * track which requests are waiting and which shown notifications are ours. Unavailable and Clicked
 * are emitted from there.
 */
#include "dbus_notification_sender.h"

#include "notification_worker.h"

namespace kivo::ui {

CDBusNotificationSender::CDBusNotificationSender(const QString& defaultAction, QObject* parent)
    : CNotificationSender(parent), defaultAction_(defaultAction), worker_(new CNotificationWorker) {
    thread_.setObjectName(QStringLiteral("kivo-notifications"));
    worker_->moveToThread(&thread_);
    // The worker has no parent, so it is deleted in its own thread once the thread's loop ends.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(this, &CDBusNotificationSender::Requested, worker_, &CNotificationWorker::Show,
            Qt::QueuedConnection);
    connect(worker_, &CNotificationWorker::Shown, this, &CDBusNotificationSender::OnShown,
            Qt::QueuedConnection);
    connect(worker_, &CNotificationWorker::Failed, this, &CDBusNotificationSender::OnFailed,
            Qt::QueuedConnection);
    connect(worker_, &CNotificationWorker::ActionInvoked, this,
            &CDBusNotificationSender::OnActionInvoked, Qt::QueuedConnection);
    connect(worker_, &CNotificationWorker::Closed, this, &CDBusNotificationSender::OnClosed,
            Qt::QueuedConnection);
    thread_.start();
}

CDBusNotificationSender::~CDBusNotificationSender() {
    // Calls still out are dropped; the thread only has to leave its event loop.
    thread_.quit();
    // Blocks until the thread has left its loop, so the worker is not running once the sender is
    // gone.
    thread_.wait();
}

void CDBusNotificationSender::Send(const QString& title, const QString& body) {
    // Request ids start at 1 and only grow.
    const quint64 request = nextRequest_++;
    pending_.emplace(request, std::make_pair(title, body));
    emit Requested(request, title, body, defaultAction_);
}

void CDBusNotificationSender::OnShown(quint64 request, uint notification) {
    pending_.erase(request);
    shown_.insert(notification);
}

void CDBusNotificationSender::OnFailed(quint64 request) {
    auto it = pending_.find(request);
    // An unknown or already settled request is ignored, so Unavailable follows at most once per
    // Send.
    if (it == pending_.end()) return;
    // The texts are moved out before erase destroys the entry.
    const auto [title, body] = std::move(it->second);
    pending_.erase(it);
    emit Unavailable(title, body);
}

void CDBusNotificationSender::OnActionInvoked(uint notification, const QString& action) {
    // The service tells every program of every click: only ours, and only the default
    // action (the only one we offer), count.
    if (action != QLatin1String("default") || shown_.count(notification) == 0) return;
    emit Clicked();
}

// Once the service closes a notification, a later click reported for that id is no longer counted.
void CDBusNotificationSender::OnClosed(uint notification) { shown_.erase(notification); }

}  // namespace kivo::ui
