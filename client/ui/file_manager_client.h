#pragma once
// Asks the desktop's file manager to show a file selected in its folder: the freedesktop
// org.freedesktop.FileManager1.ShowItems call on the session bus. The bus is reached from
// a thread of this object's own, so the caller (the UI thread) never waits on D-Bus; when
// no file manager answers, the caller's fallback runs on the caller's thread.

#include <QObject>
#include <QThread>
#include <functional>
#include <map>

namespace kivo::ui {

class CFileManagerWorker;

class CFileManagerClient : public QObject {
    Q_OBJECT
public:
    static constexpr int kCallTimeoutMs = 10000;

    explicit CFileManagerClient(QObject* parent = nullptr);
    ~CFileManagerClient() override;

    // Asks for `path` to be shown; `fallback` runs (on this object's thread) when the call
    // fails: no session bus, no file manager on it, an error answer or no answer in time.
    void ShowItems(const QString& path, std::function<void()> fallback);

signals:
    void Requested(quint64 id, const QString& uri);

private slots:
    void OnFinished(quint64 id, bool ok);

private:
    QThread thread_;
    CFileManagerWorker* worker_;
    quint64 nextId_ = 1;
    std::map<quint64, std::function<void()>> fallbacks_;
};

}  // namespace kivo::ui
