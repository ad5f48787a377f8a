#pragma once
// One running program per user: the first start listens on a local socket named from the
// instance name and the user; a later start connects, asks the first to show itself and
// ends. A socket left behind by a crashed first instance is taken over.

#include <QObject>
#include <QString>

class QLocalServer;

namespace kivo::app {

class CSingleInstance : public QObject {
    Q_OBJECT
public:
    // `name` is the program's instance name (the mutex name of the program); the socket is
    // "<name>-<uid>" in $XDG_RUNTIME_DIR, else in the temporary folder.
    explicit CSingleInstance(const QString& name, QObject* parent = nullptr);
    ~CSingleInstance() override;

    // True when this process is now the first instance. False when another instance
    // answered: it has been asked to activate itself.
    bool Claim();

    QString SocketPath() const { return socketPath_; }

signals:
    // Another start asked this instance to show itself.
    void activationRequested();

private:
    bool AskRunningInstance();
    void OnNewConnection();

    QString socketPath_;
    QLocalServer* server_ = nullptr;
};

}  // namespace kivo::app
