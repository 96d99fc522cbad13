// SPDX-License-Identifier: GPL-3.0-or-later
// The system's requests to the running program: SIGTERM and SIGINT (on Windows the end of the
// session) end it as closing the window does, in either mode; SIGHUP and quellmark-ctl reload
// read the text files again in a run without the window.
#include <QtTest>

#include <QCoreApplication>
#include <QFile>
#include <QTemporaryDir>

#include <csignal>
#include <cstddef>
#include <cstring>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>
#endif

#include "FrameClient.h"
#include "PlatformCalls.h"
#include "ServerProcess.h"

namespace {

// How the test asks the running server to end, or to read its texts again.
enum class Request {
    Terminate,  // SIGTERM
    Interrupt,  // SIGINT, as Ctrl+C in a terminal
    SessionEnd,  // Windows: logoff, told to the server's session window
    Hangup,  // SIGHUP
    CtlReload,  // quellmark-ctl reload, on every system
};

// A control socket of this test's own: a file in directory, or on Windows a pipe.
QString controlPlaceIn(const QTemporaryDir &directory)
{
#ifdef Q_OS_WIN
    Q_UNUSED(directory);
    return QStringLiteral(R"(\\.\pipe\quellmark-test-signals-%1)").arg(QCoreApplication::applicationPid());
#else
    return directory.filePath(QStringLiteral("control"));
#endif
}

// Sends request to the server; the text the log names it with.
QByteArray ask(ServerProcess &server, Request request, const QString &control)
{
    switch (request) {
    case Request::Terminate:
    case Request::Interrupt:
    case Request::Hangup:
#ifndef Q_OS_WIN
        ::kill(pid_t(server.pid()),
               request == Request::Terminate       ? SIGTERM
                   : request == Request::Interrupt ? SIGINT
                                                   : SIGHUP);
#endif
        return request == Request::Terminate ? "SIGTERM" : request == Request::Interrupt ? "SIGINT" : "SIGHUP";
    case Request::SessionEnd:
        platform::askToEnd(server.process);
        return "logoff";
    case Request::CtlReload: {
        QProcess ctl;
        ctl.start(QStringLiteral(QUELLMARK_CTL), {"--socket", control, "reload"});
        ctl.waitForFinished(ServerProcess::WaitMs);
        return "reload";
    }
    }
    return QByteArray();
}

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

const QByteArray Marker = FrameClient::frame('m', "(unnamed):marker");

// A datagram socket standing in for systemd's notification socket: what the server would tell
// systemd, one datagram at a time.
#ifndef Q_OS_WIN
class NotifySocket
{
public:
    // abstract: bound in Linux's abstract namespace ("@name"), else as a file in directory.
    NotifySocket(bool abstract, const QString &directory)
    {
        fd_ = ::socket(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0);
        sockaddr_un address{};
        address.sun_family = AF_UNIX;
        name_ = abstract ? QByteArray("@quellmark-test-") + QByteArray::number(::getpid())
                         : QFile::encodeName(directory + QStringLiteral("/notify"));
        std::memcpy(address.sun_path, name_.constData(), size_t(name_.size()));
        if (abstract)
            address.sun_path[0] = '\0';
        bound_ = fd_ >= 0
            && ::bind(fd_, reinterpret_cast<sockaddr *>(&address),
                      socklen_t(offsetof(sockaddr_un, sun_path) + size_t(name_.size())))
                == 0;
    }
    ~NotifySocket()
    {
        if (fd_ >= 0)
            ::close(fd_);
    }
    bool isBound() const { return bound_; }
    QByteArray name() const { return name_; }
    // The next datagram, or an empty one if none comes within waitMs.
    QByteArray next(int waitMs = 10000)
    {
        pollfd ready{fd_, POLLIN, 0};
        if (::poll(&ready, 1, waitMs) != 1)
            return {};
        char buffer[4096];
        const ssize_t n = ::recv(fd_, buffer, sizeof buffer, 0);
        return n > 0 ? QByteArray(buffer, int(n)) : QByteArray();
    }

private:
    int fd_ = -1;
    bool bound_ = false;
    QByteArray name_;
};
#endif

}  // namespace

Q_DECLARE_METATYPE(Request)

class TestProgramSignals : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void stopSignalClosesEverythingQuietly_data();
    void stopSignalClosesEverythingQuietly();
    void hangupReloadsTexts_data();
    void hangupReloadsTexts();
    void hangupLeavesWindowAlone();
#ifndef Q_OS_WIN
    void tellsSystemdItsState_data();
    void tellsSystemdItsState();
#endif

private:
    QTemporaryDir dir;
};

void TestProgramSignals::init()
{
    QVERIFY(dir.isValid());
}

void TestProgramSignals::stopSignalClosesEverythingQuietly_data()
{
    QTest::addColumn<int>("mode");
    QTest::addColumn<Request>("request");
#ifdef Q_OS_WIN
    QTest::newRow("headless, logoff") << int(ServerProcess::Headless) << Request::SessionEnd;
    QTest::newRow("window, logoff") << int(ServerProcess::Window) << Request::SessionEnd;
#else
    QTest::newRow("headless, SIGTERM") << int(ServerProcess::Headless) << Request::Terminate;
    QTest::newRow("headless, SIGINT") << int(ServerProcess::Headless) << Request::Interrupt;
    QTest::newRow("window, SIGTERM") << int(ServerProcess::Window) << Request::Terminate;
    QTest::newRow("window, SIGINT") << int(ServerProcess::Window) << Request::Interrupt;
#endif
}

void TestProgramSignals::stopSignalClosesEverythingQuietly()
{
    QFETCH(int, mode);
    QFETCH(Request, request);
    ServerProcess server;
    server.start(ServerProcess::Mode(mode), {"--port", "0"}, dir.path());
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());

    FrameClient named(port), unnamed(port);
    named.skipGreeting();
    unnamed.skipGreeting();
    named.send(FrameClient::frame('n', "Nora"));
    QVERIFY(!unnamed.nextStartingWith(FrameClient::frameStart('u')).isEmpty());
    // Once both have the marker, nothing else is on its way to them.
    unnamed.send(FrameClient::frame('m', "marker"));
    QCOMPARE(named.nextStartingWith(FrameClient::frameStart('m')), Marker);
    QCOMPARE(unnamed.nextStartingWith(FrameClient::frameStart('m')), Marker);
    const qsizetype namedFrames = named.received.size();
    const qsizetype unnamedFrames = unnamed.received.size();

    const QByteArray cause = ask(server, request, QString());
    QVERIFY(server.waitEnded());
    QCOMPARE(server.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.process.exitCode(), 0);
    QVERIFY(waitClosed(named));
    QVERIFY(waitClosed(unnamed));
    // Nobody was told of anybody's departure: the marker is the last thing each one got.
    QCOMPARE(named.received.size(), namedFrames);
    QCOMPARE(unnamed.received.size(), unnamedFrames);
    QCOMPARE(named.received.constLast(), Marker);
    QVERIFY2(!server.errors.contains(" left: "), server.errors.constData());
    QVERIFY2(server.errors.contains(cause + ": closing every connection and ending"), server.errors.constData());
}

void TestProgramSignals::hangupReloadsTexts_data()
{
    QTest::addColumn<QByteArray>("welcome");  // the welcome file after the change; empty: removed
    QTest::addColumn<QByteArray>("settings");  // likewise; "<fifo>": replaced by a FIFO
    QTest::addColumn<QByteArray>("logged");  // what the reload logs last
    QTest::addColumn<QByteArray>("sent");  // the frame the players get; empty: none
    QTest::addColumn<QByteArray>("greetedWelcome");
    QTest::addColumn<QByteArray>("greetedSettings");
    QTest::addColumn<Request>("request");

    const QByteArray welcome = "Hi!\r\n", settings = "Voice: 10.0.0.5\r\n";
    // Windows has no SIGHUP: quellmark-ctl reload asks the same there.
#ifdef Q_OS_WIN
    const Request reload = Request::CtlReload;
#else
    const Request reload = Request::Hangup;
#endif
    QTest::newRow("settings changed: sent to everybody")
        << welcome << QByteArray("Voice: 10.0.0.6\r\nMail: a@b\r\n") << QByteArray("settings sent: ")
        << FrameClient::frame('s', "Voice: 10.0.0.6\r\nMail: a@b\r\n") << welcome
        << QByteArray("Voice: 10.0.0.6\r\nMail: a@b\r\n") << reload;
    QTest::newRow("settings unchanged: nothing sent") << welcome << settings << QByteArray("settings text unchanged")
                                                      << QByteArray() << welcome << settings << reload;
    QTest::newRow("settings file gone: the old text stays")
        << welcome << QByteArray() << QByteArray("settings.txt': cannot be read") << QByteArray() << welcome << settings
        << reload;
#ifndef Q_OS_WIN
    // Opening a FIFO waits for a writer: read, it would stall the whole relay.
    QTest::newRow("settings file now a FIFO: refused, the old text stays")
        << welcome << QByteArray("<fifo>")
        << QByteArray("settings.txt': a FIFO, not a regular file; the old text stays") << QByteArray() << welcome
        << settings << reload;
#endif
    QTest::newRow("welcome changed: later greetings only")
        << QByteArray("Welcome back\r\n") << settings << QByteArray("settings text unchanged") << QByteArray()
        << QByteArray("Welcome back\r\n") << settings << reload;
    QTest::newRow("welcome file gone: the old text stays")
        << QByteArray() << settings << QByteArray("settings text unchanged") << QByteArray() << welcome << settings
        << reload;
    QTest::newRow("both changed") << QByteArray("W2\r\n") << QByteArray("S2\r\n") << QByteArray("settings sent: ")
                                  << FrameClient::frame('s', "S2\r\n") << QByteArray("W2\r\n") << QByteArray("S2\r\n")
                                  << reload;
    QTest::newRow("settings changed, by quellmark-ctl reload")
        << welcome << QByteArray("Voice: 10.0.0.7\r\n") << QByteArray("settings sent: ")
        << FrameClient::frame('s', "Voice: 10.0.0.7\r\n") << welcome << QByteArray("Voice: 10.0.0.7\r\n")
        << Request::CtlReload;
}

void TestProgramSignals::hangupReloadsTexts()
{
    QFETCH(QByteArray, welcome);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, logged);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, greetedWelcome);
    QFETCH(QByteArray, greetedSettings);
    QFETCH(Request, request);
    const QString control = controlPlaceIn(dir);
    const QString welcomeFile = dir.filePath("welcome.txt"), settingsFile = dir.filePath("settings.txt");
    // A FIFO left by an earlier row would block the writing.
    QFile::remove(welcomeFile);
    QFile::remove(settingsFile);
    QVERIFY(writeFile(welcomeFile, "Hi!\r\n"));
    QVERIFY(writeFile(settingsFile, "Voice: 10.0.0.5\r\n"));
    ServerProcess server;
    server.start(ServerProcess::Headless,
                 {"--port", "0", "--welcome", welcomeFile, "--settings", settingsFile, "--control", control},
                 dir.path());
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());
    FrameClient named(port), unnamed(port);
    named.skipGreeting();
    unnamed.skipGreeting();
    named.send(FrameClient::frame('n', "Nora"));
    QVERIFY(!unnamed.nextStartingWith(FrameClient::frameStart('u')).isEmpty());
    QVERIFY(!named.nextStartingWith(FrameClient::frameStart('u')).isEmpty());

    for (auto [file, bytes] : {std::pair{welcomeFile, welcome}, std::pair{settingsFile, settings}}) {
#ifndef Q_OS_WIN
        if (bytes == "<fifo>") {
            QVERIFY(QFile::remove(file) && ::mkfifo(QFile::encodeName(file).constData(), 0600) == 0);
            continue;
        }
#endif
        QVERIFY(bytes.isEmpty() ? QFile::remove(file) : writeFile(file, bytes));
    }
    const QByteArray cause = ask(server, request, control);
    QVERIFY2(server.waitLogged(cause + ": reading the text files again"), server.errors.constData());
    QVERIFY2(server.waitLogged(logged), server.errors.constData());

    unnamed.send(FrameClient::frame('m', "marker"));
    for (FrameClient *player : {&named, &unnamed}) {
        if (!sent.isEmpty())
            QCOMPARE(player->next(), sent);
        QCOMPARE(player->next(), Marker);
    }
    const QList<QByteArray> greeting = greetingFrom(port);
    QVERIFY(!greeting.isEmpty());
    QCOMPARE(greeting.constFirst(), FrameClient::frame('w', greetedWelcome));
    QCOMPARE(greeting.constLast(), FrameClient::frame('s', greetedSettings));
    QVERIFY(server.process.state() == QProcess::Running);
}

void TestProgramSignals::hangupLeavesWindowAlone()
{
    // The window's memos hold the texts, and the operator may have edited them.
    const QString settingsFile = dir.filePath("settings.txt");
    QVERIFY(writeFile(settingsFile, "Voice: 10.0.0.5\r\n"));
    const QString control = controlPlaceIn(dir);
    ServerProcess server;
    server.start(ServerProcess::Window, {"--port", "0", "--settings", settingsFile, "--control", control}, dir.path());
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());
    FrameClient player(port);
    player.skipGreeting();

    QVERIFY(writeFile(settingsFile, "Voice: 10.0.0.6\r\n"));
#ifdef Q_OS_WIN
    const QByteArray cause = ask(server, Request::CtlReload, control);
#else
    const QByteArray cause = ask(server, Request::Hangup, control);
#endif
    QVERIFY2(server.waitLogged(cause + ": ignored; the window holds the texts"), server.errors.constData());
    player.send(FrameClient::frame('m', "marker"));
    QCOMPARE(player.next(), Marker);
    QCOMPARE(greetingFrom(port).constLast(), FrameClient::frame('s', "Voice: 10.0.0.5\r\n"));
    QVERIFY(server.process.state() == QProcess::Running);
}

#ifndef Q_OS_WIN
void TestProgramSignals::tellsSystemdItsState_data()
{
    QTest::addColumn<bool>("abstract");
    QTest::newRow("socket file") << false;
    QTest::newRow("abstract socket") << true;
}

// Under systemd with Type=notify: ready once it listens (not before), reloading around a
// SIGHUP, stopping on SIGTERM.
void TestProgramSignals::tellsSystemdItsState()
{
    QFETCH(bool, abstract);
    NotifySocket systemd(abstract, dir.path());
    QVERIFY(systemd.isBound());
    QProcessEnvironment env = ServerProcess::environment(ServerProcess::Headless);
    env.insert(QStringLiteral("NOTIFY_SOCKET"), QString::fromLocal8Bit(systemd.name()));
    ServerProcess server;
    server.start(env, {"--headless", "--port", "0"}, dir.path());
    QCOMPARE(systemd.next(), QByteArray("READY=1"));
    const quint16 port = server.waitListening();
    QVERIFY(port != 0);

    // A second copy on the same port fails without ever saying it is ready: systemctl start
    // reports the failure. Its datagram, had it sent one, would be queued once it has ended.
    ServerProcess second;
    second.start(env, {"--headless", "--port", QString::number(port)}, dir.path());
    QVERIFY(second.waitEnded());
    QCOMPARE(second.process.exitCode(), 1);
    QCOMPARE(systemd.next(0), QByteArray());

    ::kill(pid_t(server.pid()), SIGHUP);
    QCOMPARE(systemd.next(), QByteArray("RELOADING=1"));
    QCOMPARE(systemd.next(), QByteArray("READY=1"));
    ::kill(pid_t(server.pid()), SIGTERM);
    QCOMPARE(systemd.next(), QByteArray("STOPPING=1"));
    QVERIFY(server.waitEnded());
    QCOMPARE(server.process.exitCode(), 0);
}
#endif

QTEST_GUILESS_MAIN(TestProgramSignals)
#include "tst_programsignals.moc"
