// SPDX-License-Identifier: GPL-3.0-or-later
// The built quellmark-server with its control socket, driven by the built quellmark-ctl: without
// the window and with it, at --control PATH and at the default place, two servers on one path,
// and the end of a run.
#include <QtTest>

#include <QFile>

#include <csignal>

#include <pwd.h>
#include <unistd.h>

#include "ServerProcess.h"

namespace {

struct Ctl
{
    // A client that timed out or never started keeps -1, which no check for 0 can mistake for
    // success.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// quellmark-ctl with the environment given and arguments; waits for it (the server is another
// process).
Ctl ctl(const QStringList &arguments, const QProcessEnvironment &env = QProcessEnvironment::systemEnvironment())
{
    QProcess process;
    // Matters when the arguments hold no --socket: the client then works out the socket's place
    // from its environment, which has to be the server's for the two to meet.
    process.setProcessEnvironment(env);
    process.start(QStringLiteral(QUELLMARK_CTL), arguments);
    Ctl result;
    if (!process.waitForFinished(ServerProcess::WaitMs)) {
        process.kill();
        // Waits for the killed client to be gone before the QProcess leaves scope; the result goes
        // back with its defaults.
        process.waitForFinished(ServerProcess::WaitMs);
        return result;
    }
    result.exitCode = process.exitCode();
    result.out = process.readAllStandardOutput();
    result.err = process.readAllStandardError();
    return result;
}

// Takes both variables out so that the session the test runs in cannot supply a place for the
// socket. The tests of the default place then put in an XDG_RUNTIME_DIR of their own.
QProcessEnvironment withoutRuntimeDirectory(ServerProcess::Mode mode)
{
    QProcessEnvironment env = ServerProcess::environment(mode);
    env.remove(QStringLiteral("XDG_RUNTIME_DIR"));
    env.remove(QStringLiteral("QUELLMARK_CONTROL"));
    return env;
}

QStringList headless(const QStringList &arguments)
{
    // With port 0 the system picks a free port, so two servers in one test do not compete for it.
    return QStringList{"--headless", "--port", "0"} + arguments;
}

}  // namespace

// Each test keeps its socket below a QTemporaryDir declared ahead of its servers. Locals are
// destroyed in reverse order, so the directory outlives the processes using it; keep that order
// when adding a test.
class TestControlProgram : public QObject
{
    Q_OBJECT
private slots:
    void bothFaces_data();
    void bothFaces();
    void followerHearsTheEnd();
    void defaultPlace();
    void windowOpensNoneUnlessAsked();
    void secondServerOnOnePath();
    void bansOutliveACrash_data();
    void bansOutliveACrash();
};

void TestControlProgram::bothFaces_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("without the window") << int(ServerProcess::Headless);
    QTest::newRow("with the window") << int(ServerProcess::Window);
}

void TestControlProgram::bothFaces()
{
    QFETCH(int, mode);
    QTemporaryDir directory;
    // The directory "run" does not exist yet: the server has to make it, and the end of the test
    // checks that it is removed again.
    const QString path = directory.filePath(QStringLiteral("run/control"));
    ServerProcess server;
    server.start(withoutRuntimeDirectory(ServerProcess::Mode(mode)),
                 QStringList{"--port", "0", "--control", path}
                     + (mode == ServerProcess::Headless ? QStringList{"--headless"} : QStringList{}));
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());
    // A socket asked for by --control is open to a group as well, unlike the one at the default
    // place with its mode 0600. The text stops before the group's name, which depends on the
    // machine.
    QVERIFY2(server.errors.contains("control socket listening at " + path.toUtf8() + " (mode 0660, group "),
             server.errors.constData());

    FrameClient player(port);
    // Takes the greeting off first, so that the frames read next are those the host request
    // causes.
    player.skipGreeting();
    const Ctl result = ctl({"--socket", path, "host", "10.0.0.1:27015"});
    QCOMPARE(result.exitCode, 0);
    // Frames are taken in the order they came, so the announcement has to bring this one twice
    // with nothing in between.
    QCOMPARE(player.next(), FrameClient::frame('g', "3Running"));
    QCOMPARE(player.next(), FrameClient::frame('g', "3Running"));
    // Logged with the user who asked.
    const passwd *user = ::getpwuid(::getuid());
    // quellmark-ctl runs as the user of this test, so that user's name is the one to expect in the
    // log; a user without a passwd entry fails here instead of being read through a null pointer.
    QVERIFY(user);
    QVERIFY(server.waitLogged("game host \"10.0.0.1:27015\" announced by quellmark-ctl (user "
                              + QByteArray(user->pw_name) + ")"));

    // Only without the window, as a window needs Qt Gui in any case.
    if (mode == ServerProcess::Headless) {
        // Still Qt Core alone: the control socket is plain system calls.
        QFile maps(QStringLiteral("/proc/%1/maps").arg(server.pid()));
        QVERIFY(maps.open(QIODevice::ReadOnly));
        // Has to be read while the server still runs, since its entry in /proc goes with the
        // process. The file lists the libraries mapped into it, and the names looked for match
        // with any version number after ".so".
        const QByteArray mapped = maps.readAll();
        for (const char *library : {"libQt6Network.so", "libQt6Gui.so"})
            QVERIFY2(!mapped.contains(library), library);
    }
    ::kill(pid_t(server.pid()), SIGTERM);
    QVERIFY(server.waitEnded());
    // SIGTERM would kill a process that does not handle it; exit code 0 shows that the server
    // ended in its own way, which the removal of its files depends on.
    QCOMPARE(server.process.exitCode(), 0);
    QVERIFY(!QFileInfo::exists(path));
    QVERIFY(!QFileInfo::exists(directory.filePath(QStringLiteral("run"))));
}

void TestControlProgram::followerHearsTheEnd()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("control"));
    ServerProcess server;
    server.start(withoutRuntimeDirectory(ServerProcess::Headless), {"--port", "0", "--headless", "--control", path});
    QVERIFY(server.waitListening() != 0);
    QProcess follower;
    follower.start(QStringLiteral(QUELLMARK_CTL), {"--socket", path, "events", "--follow"});
    QVERIFY(follower.waitForStarted(ServerProcess::WaitMs));
    QByteArray out;
    // Adds up the output over several reads, as the line may come in pieces. Only when it is there
    // is the follower known to be connected, and the server may be told to end.
    QVERIFY(QTest::qWaitFor([&] { return (out += follower.readAllStandardOutput()).contains("listening for players"); },
                            ServerProcess::WaitMs));
    ::kill(pid_t(server.pid()), SIGTERM);
    QVERIFY(server.waitEnded());
    // Nothing stops the follower but the end of the server, so this fails if it hangs on a closed
    // connection.
    QVERIFY(follower.waitForFinished(ServerProcess::WaitMs));
    QCOMPARE(follower.exitCode(), 0);
    // The farewell may have come after the last read, so the rest is fetched once the process is
    // finished.
    out += follower.readAllStandardOutput();
    QVERIFY2(out.endsWith("\nthe server is ending\n"), out);
}

void TestControlProgram::defaultPlace()
{
    QTemporaryDir runtime;
    QProcessEnvironment env = withoutRuntimeDirectory(ServerProcess::Headless);
    // Client and server get this same environment, and neither is told a path: both have to arrive
    // at quellmark-server/control below it.
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    const QString path = runtime.filePath(QStringLiteral("quellmark-server/control"));
    ServerProcess first;
    first.start(env, headless({}));
    QVERIFY(first.waitListening() != 0);
    QVERIFY2(first.errors.contains("control socket listening at " + path.toUtf8() + " (mode 0600"), first.errors);

    // quellmark-ctl finds it the same way.
    const Ctl result = ctl({"status"}, env);
    QCOMPARE(result.exitCode, 0);
    // Looking, because no game host was announced to this server.
    QCOMPARE(result.out, QByteArray("looking\n"));

    // A second server from the same shell runs on without one.
    ServerProcess second;
    second.start(env, headless({}));
    QVERIFY(second.waitListening() != 0);
    QVERIFY2(second.errors.contains("control socket '" + path.toUtf8()
                                    + "': another server is listening on it; running without a control socket"),
             second.errors);
    ::kill(pid_t(second.pid()), SIGTERM);
    // Gone before the first is asked once more, so a second server that removed the socket on its
    // way out would be noticed.
    QVERIFY(second.waitEnded());
    // The second took nothing of the first's.
    QCOMPARE(ctl({"status"}, env).exitCode, 0);
    ::kill(pid_t(first.pid()), SIGTERM);
    QVERIFY(first.waitEnded());
    // The directory made for the socket has to go as well, not just the socket in it.
    QVERIFY(!QFileInfo::exists(runtime.filePath(QStringLiteral("quellmark-server"))));
}

void TestControlProgram::windowOpensNoneUnlessAsked()
{
    QTemporaryDir runtime;
    QProcessEnvironment env = withoutRuntimeDirectory(ServerProcess::Window);
    env.insert(QStringLiteral("XDG_RUNTIME_DIR"), runtime.path());
    ServerProcess server;
    server.start(env, {"--port", "0"});
    QVERIFY(server.waitListening() != 0);
    QVERIFY(!server.errors.contains("control socket"));
    // Stronger than the missing log line: not even the directory quellmark-server, which a server
    // at the default place makes, may be left here.
    QCOMPARE(QDir(runtime.path()).entryList(QDir::NoDotAndDotDot | QDir::AllEntries), QStringList());
}

void TestControlProgram::secondServerOnOnePath()
{
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("control"));
    ServerProcess first;
    first.start(withoutRuntimeDirectory(ServerProcess::Headless), headless({"--control", path}));
    QVERIFY(first.waitListening() != 0);
    // Asked for by --control, the socket is part of the start: without it, no start.
    ServerProcess second;
    second.start(withoutRuntimeDirectory(ServerProcess::Headless), headless({"--control", path}));
    // No signal is sent: the server has to give up by itself.
    QVERIFY(second.waitEnded());
    QCOMPARE(second.process.exitCode(), 1);
    // The line feed right after "it" tells this message from the one at the default place, which
    // goes on with "; running without a control socket".
    QVERIFY2(second.errors.contains("quellmark-server: control socket '" + path.toUtf8()
                                    + "': another server is listening on it\n"),
             second.errors);
    QVERIFY(!second.errors.contains("listening for players"));
    // The first still answers at the path, so the failed start did not replace or remove its
    // socket.
    QCOMPARE(ctl({"--socket", path, "status"}).exitCode, 0);
}

void TestControlProgram::bansOutliveACrash_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<bool>("stateDir");
    QTest::addColumn<bool>("kept");
    QTest::newRow("service with --state-dir") << int(ServerProcess::Headless) << true << true;
    QTest::newRow("window with --state-dir") << int(ServerProcess::Window) << true << true;
    // Without a state directory the ban has to be gone after the restart, so kept is false.
    QTest::newRow("window without: for the run only") << int(ServerProcess::Window) << false << false;
}

void TestControlProgram::bansOutliveACrash()
{
    QFETCH(int, mode);
    QFETCH(bool, stateDir);
    QFETCH(bool, kept);
    QTemporaryDir directory;
    const QString path = directory.filePath(QStringLiteral("control"));
    // Both runs get the same arguments, so the second server finds the state directory of the
    // first, if there is one, and the same socket path.
    QStringList arguments{"--port", "0", "--control", path};
    if (stateDir)
        arguments << "--state-dir" << directory.path();
    const auto turnedAway = [](quint16 port) {
        FrameClient comer(port, nullptr, "127.0.0.1", "127.0.0.9");
        return waitClosed(comer)
            && comer.received == QList<QByteArray>{FrameClient::frame('m', "You are banned from this server: flood")};
    };

    auto server = std::make_unique<ServerProcess>();
    server->start(withoutRuntimeDirectory(ServerProcess::Mode(mode)), arguments);
    QVERIFY2(server->waitListening() != 0, server->errors.constData());
    // The client's exit code 0 means the server has answered, so the ban is in force before the
    // next connection is tried.
    QCOMPARE(ctl({"--socket", path, "ban", "127.0.0.9", "--reason", "flood"}).exitCode, 0);
    QVERIFY(turnedAway(server->waitListening()));
    // Killed at once, as a crash would end it: the ban was kept when it was set.
    ::kill(pid_t(server->pid()), SIGKILL);
    // SIGKILL cannot be handled, so nothing is saved or tidied up at this point. The socket file
    // stays behind, and the next server has to take over its path for the bans request below to
    // work.
    QVERIFY(server->waitEnded());

    server = std::make_unique<ServerProcess>();
    server->start(withoutRuntimeDirectory(ServerProcess::Mode(mode)), arguments);
    const quint16 port = server->waitListening();
    QVERIFY2(port != 0, server->errors.constData());
    const Ctl bans = ctl({"--socket", path, "bans"});
    QCOMPARE(bans.exitCode, 0);
    QCOMPARE(bans.out.contains("127.0.0.9 "), kept);
    if (kept) {
        QVERIFY(turnedAway(port));
    } else {
        // The same address, no longer banned, has to be let in and greeted.
        FrameClient comer(port, nullptr, "127.0.0.1", "127.0.0.9");
        comer.skipGreeting();
        QVERIFY(!comer.received.isEmpty());
    }
}

QTEST_GUILESS_MAIN(TestControlProgram)
#include "tst_controlprogram.moc"
