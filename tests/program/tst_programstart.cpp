// SPDX-License-Identifier: GPL-3.0-or-later
// How the built quellmark-server starts, and how a start that cannot work ends: with the
// players' socket systemd hands over (a player who connected before the server ran is greeted),
// and with exit code 2 for a configuration no retry can mend. Windows has no socket activation
// and no control socket file: there the configuration errors of the pipe and the state.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <arpa/inet.h>
#include <fcntl.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>
#endif

#include "FrameClient.h"
#include "ServerProcess.h"

#ifndef Q_OS_WIN
namespace {

// Starts the server as systemd does with socket activation: descriptor 3 is handed over, and
// LISTEN_PID names the server's own process (the shell's exec keeps its pid).
void startActivated(ServerProcess &server, int handedOver, const QStringList &arguments)
{
    server.process.setProcessEnvironment(ServerProcess::environment(ServerProcess::Headless));
    server.process.setReadChannel(QProcess::StandardError);
    server.process.setChildProcessModifier([handedOver] { ::dup2(handedOver, 3); });
    server.process.start(QStringLiteral("/bin/sh"),
                         QStringList{"-c",
                                     "LISTEN_PID=$$ LISTEN_FDS=1 LISTEN_FDNAMES=quellmark-server.socket "
                                     "exec \"$0\" \"$@\"",
                                     QStringLiteral(QUELLMARK_SERVER), "--headless"}
                             + arguments);
}

int listeningOnLoopback(quint16 &port)
{
    const int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
    sockaddr_in local{};
    local.sin_family = AF_INET;
    local.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
    socklen_t length = sizeof local;
    if (fd < 0 || ::bind(fd, reinterpret_cast<sockaddr *>(&local), sizeof local) != 0 || ::listen(fd, 16) != 0
        || ::getsockname(fd, reinterpret_cast<sockaddr *>(&local), &length) != 0) {
        ::close(fd);
        return -1;
    }
    port = ntohs(local.sin_port);
    return fd;
}

}  // namespace
#endif

class TestProgramStart : public QObject
{
    Q_OBJECT
private slots:
#ifndef Q_OS_WIN
    void socketFromSystemd();
#endif
    void configurationErrors_data();
    void configurationErrors();
#ifndef Q_OS_WIN
    void withoutControlSocketSaysSo();
#endif
};

#ifndef Q_OS_WIN
void TestProgramStart::socketFromSystemd()
{
    quint16 port = 0;
    const int listening = listeningOnLoopback(port);
    QVERIFY(listening >= 0);
    // A player who connects while no server runs waits in the socket's backlog.
    FrameClient early(port);
    QVERIFY(early.waitConnected());

    ServerProcess server;
    // --port says another port: the socket handed over counts all the same, and the log says so.
    startActivated(server, listening, {"--port", "1", "--control", ""});
    ::close(listening);
    QCOMPARE(server.waitListening(), port);
    QVERIFY2(server.errors.contains("the players' socket comes from systemd (quellmark-server.socket)"),
             server.errors.constData());
    QVERIFY2(server.errors.contains("warning: --port and --listen do not apply"), server.errors.constData());
    QCOMPARE(early.next(), FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"));
    FrameClient later(port);
    QCOMPARE(later.next(), FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"));
    server.process.terminate();
    QVERIFY(server.waitEnded());
    QCOMPARE(server.process.exitCode(), 0);
}
#endif

void TestProgramStart::configurationErrors_data()
{
    QTest::addColumn<QStringList>("arguments");  // $D: a temporary directory
    QTest::addColumn<bool>("handOverAFile");  // descriptor 3 is a file, LISTEN_FDS=1
    QTest::addColumn<QString>("error");

#ifdef Q_OS_WIN
    QTest::newRow("control group for a pipe")
        << QStringList{"--control", "quellmark-test-start-group", "--control-group", "Users"} << false
        << R"(control socket '\\.\pipe\quellmark-test-start-group': --control-group has no meaning on Windows)";
    QTest::newRow("control pipe's name with a backslash")
        << QStringList{"--control", R"(quellmark-test\start)"} << false
        << R"(control socket '\\.\pipe\quellmark-test\start': a pipe's name is \\.\pipe\ and a name)";
#else
    QTest::newRow("control group that does not exist")
        << QStringList{"--control", "$D/control", "--control-group", "no-such-group-here"} << false
        << "control socket '$D/control': no group 'no-such-group-here'";
    QTest::newRow("control path that is a file")
        << QStringList{"--control", "$D/file"} << false << "control socket '$D/file': exists and is not a socket";
    QTest::newRow("control path two directories deep")
        << QStringList{"--control", "$D/a/b/control"} << false
        << "control socket '$D/a/b/control': cannot create its directory: $D/a: ";
    QTest::newRow("systemd hands over a file")
        << QStringList{"--control", ""} << true << "the socket systemd handed over is not a listening TCP socket";
#endif
    QTest::newRow("bans kept that cannot be read")
        << QStringList{"--control", "", "--state-dir", "$D/state"} << false << "--state-dir: $D/state/bans.txt: ";
}

void TestProgramStart::configurationErrors()
{
    QFETCH(QStringList, arguments);
    QFETCH(bool, handOverAFile);
    QFETCH(QString, error);
    QTemporaryDir directory;
    QFile file(directory.filePath(QStringLiteral("file")));
    QVERIFY(file.open(QIODevice::WriteOnly));
    file.close();
    // A state directory whose bans.txt is a directory.
    QVERIFY(QDir(directory.path()).mkpath(QStringLiteral("state/bans.txt")));
    arguments.replaceInStrings(QStringLiteral("$D"), directory.path());
    error.replace(QStringLiteral("$D"), directory.path());

    ServerProcess server;
#ifndef Q_OS_WIN
    if (handOverAFile) {
        const int fd = ::open(QFile::encodeName(file.fileName()).constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(fd >= 0);
        startActivated(server, fd, QStringList{"--port", "0"} + arguments);
        ::close(fd);
    } else
#endif
    {
        Q_UNUSED(handOverAFile);
        server.start(ServerProcess::Headless, QStringList{"--port", "0"} + arguments);
    }
    QVERIFY(server.waitEnded());
    // A service manager does not retry a 2: no restart can mend it.
    QCOMPARE(server.process.exitCode(), 2);
    QVERIFY2(server.errors.contains("quellmark-server: " + error.toUtf8()), server.errors.constData());
    QVERIFY(!server.errors.contains("listening for players"));
    QCOMPARE(QFileInfo::exists(file.fileName()), true);
}

#ifndef Q_OS_WIN
void TestProgramStart::withoutControlSocketSaysSo()
{
    QProcessEnvironment env = ServerProcess::environment(ServerProcess::Headless);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    ServerProcess server;
    server.start(env, {"--headless", "--port", "0"});
    QVERIFY(server.waitListening() != 0);
    QVERIFY(server.waitLogged("no control socket: XDG_RUNTIME_DIR is not set and no --control PATH names one"));
}
#endif

QTEST_GUILESS_MAIN(TestProgramStart)
#include "tst_programstart.moc"
