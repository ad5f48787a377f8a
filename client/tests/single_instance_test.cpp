// One instance per user, across processes.

#include <gtest/gtest.h>
#include <signal.h>
#include <sys/socket.h>
#include <sys/un.h>
#include <unistd.h>

#include <QFile>
#include <QProcess>
#include <QSignalSpy>
#include <cstring>

#include "app/single_instance.h"
#include "test_environment.h"

namespace {

using kivo::app::CSingleInstance;

// A socket file that nobody listens on, as a crashed first instance leaves it.
void LeaveStaleSocket(const QString& path) {
    int fd = ::socket(AF_UNIX, SOCK_STREAM, 0);
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::strncpy(address.sun_path, QFile::encodeName(path).constData(),
                 sizeof(address.sun_path) - 1);
    ASSERT_EQ(::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof(address)), 0);
    ::listen(fd, 1);
    ::close(fd);
    ASSERT_TRUE(QFile::exists(path));
}

QString UniqueName(const char* what) {
    return QStringLiteral("kivo-test-%1-%2").arg(QString::fromLatin1(what)).arg(::getpid());
}

TEST(SingleInstance, ASecondProcessActivatesTheFirstAndEnds) {
    struct Case {
        const char* name;
        bool staleSocket;
    };
    for (const Case c : {Case{"fresh", false}, Case{"stale", true}}) {
        SCOPED_TRACE(c.name);
        const QString name = UniqueName(c.name);
        CSingleInstance first(name);
        if (c.staleSocket) LeaveStaleSocket(first.SocketPath());
        ASSERT_TRUE(first.Claim());
        QSignalSpy activations(&first, &CSingleInstance::activationRequested);

        QProcess second;
        second.start(QStringLiteral(KIVO_INSTANCE_PROBE), {name});
        ASSERT_TRUE(second.waitForStarted());
        ASSERT_TRUE(kivo::test::WaitFor([&] { return second.state() == QProcess::NotRunning; }));
        EXPECT_EQ(second.exitCode(), 3);
        ASSERT_TRUE(kivo::test::WaitFor([&] { return activations.count() >= 1; }));
        EXPECT_EQ(activations.count(), 1);
    }
}

TEST(SingleInstance, ThisProcessAsTheSecondAsksTheFirstOne) {
    const QString name = UniqueName("second");
    QProcess first;
    first.start(QStringLiteral(KIVO_INSTANCE_PROBE), {name});
    ASSERT_TRUE(first.waitForStarted());
    ASSERT_TRUE(first.waitForReadyRead(10000));
    EXPECT_EQ(first.readLine().trimmed(), QByteArray("first"));

    CSingleInstance second(name);
    EXPECT_FALSE(second.Claim());
    ASSERT_TRUE(first.waitForFinished(10000));
    EXPECT_EQ(first.exitCode(), 0) << "the first instance got no activation";
}

// The program itself: a second start ends at once while the first goes on.
TEST(SingleInstance, ASecondKivoEndsWhileTheFirstRuns) {
    QProcess first;
    first.setProcessChannelMode(QProcess::ForwardedChannels);
    first.start(QStringLiteral(KIVO_PROGRAM), {});
    ASSERT_TRUE(first.waitForStarted());
    const QString socket =
        QString::fromLocal8Bit(qgetenv("XDG_RUNTIME_DIR")) +
        QStringLiteral("/{926B3754-45FA-484B-88CA-B5028C5187DB}-%1").arg(::getuid());
    ASSERT_TRUE(kivo::test::WaitFor([&] { return QFile::exists(socket); }, 20000));

    QProcess second;
    second.start(QStringLiteral(KIVO_PROGRAM), {QStringLiteral("--some-argument")});
    ASSERT_TRUE(second.waitForFinished(20000));
    EXPECT_EQ(second.exitStatus(), QProcess::NormalExit);
    EXPECT_EQ(second.exitCode(), 0);
    EXPECT_EQ(first.state(), QProcess::Running);

    ::kill(static_cast<pid_t>(first.processId()), SIGTERM);
    first.waitForFinished(10000);
}

}  // namespace
