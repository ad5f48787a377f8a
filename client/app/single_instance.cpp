/*
 * Keeps one program per user. The constructor names a socket from the instance name and user id.
 * Claim decides under a lock file whether this process listens or hands off to a running one. A
 * listener turns each activate line into activationRequested.
 */
#include "single_instance.h"

#include <unistd.h>

#include <QDir>
#include <QLocalServer>
#include <QLocalSocket>
#include <QLockFile>
#include <QStandardPaths>

namespace kivo::app {
namespace {

constexpr char kActivate[] = "activate\n";
constexpr int kConnectMs = 1000;

QString SocketFolder() {
    const QByteArray runtime = qgetenv("XDG_RUNTIME_DIR");
    if (!runtime.isEmpty() && QDir(QString::fromLocal8Bit(runtime)).exists())
        return QString::fromLocal8Bit(runtime);
    return QDir::tempPath();
}

}  // namespace

CSingleInstance::CSingleInstance(const QString& name, QObject* parent) : QObject(parent) {
    // The user id in the name keeps different users' instances apart in a shared temporary folder.
    socketPath_ = QDir(SocketFolder()).filePath(QStringLiteral("%1-%2").arg(name).arg(::getuid()));
}

CSingleInstance::~CSingleInstance() {
    if (server_) server_->close();
}

bool CSingleInstance::AskRunningInstance() {
    QLocalSocket socket;
    socket.connectToServer(socketPath_);
    // No listener connecting within a second means there is no running instance; true only once
    // connected and the line has been sent.
    if (!socket.waitForConnected(kConnectMs)) return false;
    socket.write(kActivate);
    socket.waitForBytesWritten(kConnectMs);
    socket.disconnectFromServer();
    // Waits only when the disconnect has not already completed.
    if (socket.state() != QLocalSocket::UnconnectedState) socket.waitForDisconnected(kConnectMs);
    return true;
}

bool CSingleInstance::Claim() {
    // Two starts at the same moment take turns here, so only one of them listens.
    QLockFile lock(socketPath_ + QStringLiteral(".lock"));
    lock.setStaleLockTime(10000);
    // A lock older than ten seconds counts as stale; if it stays held for five, another start is
    // claiming, so this one only asks it.
    if (!lock.tryLock(5000)) return !AskRunningInstance();

    // Asked while holding the lock, so an instance that is already listening wins.
    if (AskRunningInstance()) return false;

    server_ = new QLocalServer(this);
    server_->setSocketOptions(QLocalServer::UserAccessOption);
    if (!server_->listen(socketPath_)) {
        // Nobody answered on the socket above: it was left behind by a process that died.
        QLocalServer::removeServer(socketPath_);
        if (!server_->listen(socketPath_)) {
            // Run without activation rather than not at all.
            delete server_;
            server_ = nullptr;
            return true;
        }
    }
    connect(server_, &QLocalServer::newConnection, this, &CSingleInstance::OnNewConnection);
    return true;
}

void CSingleInstance::OnNewConnection() {
    while (QLocalSocket* socket = server_->nextPendingConnection()) {
        connect(socket, &QLocalSocket::disconnected, socket, &QObject::deleteLater);
        connect(socket, &QLocalSocket::readyRead, this, [this, socket] {
            while (socket->canReadLine()) {
                // Only an exact activate line triggers the signal; other lines are read and
                // dropped.
                if (socket->readLine() == kActivate) emit activationRequested();
            }
        });
        // Lines that arrived before readyRead was connected would otherwise wait for more data, so
        // they are handled now.
        if (socket->canReadLine()) emit socket->readyRead();
    }
}

}  // namespace kivo::app
