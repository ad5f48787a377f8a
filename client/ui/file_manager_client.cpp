/*
 * Hands each request, as an id and a file URI, to a worker on this object's own thread and keeps
 * the caller's fallback under that id until the worker's answer comes back here, where only a
 * failed answer runs it.
 */
#include "file_manager_client.h"

#include <QUrl>

#include "file_manager_worker.h"

namespace kivo::ui {

CFileManagerClient::CFileManagerClient(QObject* parent)
    : QObject(parent), worker_(new CFileManagerWorker) {
    thread_.setObjectName(QStringLiteral("kivo-file-manager"));
    worker_->moveToThread(&thread_);
    // The worker is deleted on its own thread once the event loop ends, which the destructor's
    // quit and wait bring about.
    connect(&thread_, &QThread::finished, worker_, &QObject::deleteLater);
    connect(this, &CFileManagerClient::Requested, worker_, &CFileManagerWorker::Show,
            Qt::QueuedConnection);
    connect(worker_, &CFileManagerWorker::Finished, this, &CFileManagerClient::OnFinished,
            Qt::QueuedConnection);
    thread_.start();
}

CFileManagerClient::~CFileManagerClient() {
    // Calls still out are dropped with their fallbacks; the thread only has to leave its
    // event loop.
    thread_.quit();
    thread_.wait();
}

void CFileManagerClient::ShowItems(const QString& path, std::function<void()> fallback) {
    // Ids start at 1 and only grow, so each pending call has its own entry in the map.
    const quint64 id = nextId_++;
    fallbacks_.emplace(id, std::move(fallback));
    emit Requested(id, QUrl::fromLocalFile(path).toString(QUrl::FullyEncoded));
}

void CFileManagerClient::OnFinished(quint64 id, bool ok) {
    auto it = fallbacks_.find(id);
    if (it == fallbacks_.end()) return;
    // The entry is removed before the fallback runs, so each id's fallback runs at most once, and
    // an answer for an id no longer held does nothing.
    std::function<void()> fallback = std::move(it->second);
    fallbacks_.erase(it);
    if (!ok && fallback) fallback();
}

}  // namespace kivo::ui
