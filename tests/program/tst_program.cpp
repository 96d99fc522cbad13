// SPDX-License-Identifier: GPL-3.0-or-later
// The built quellmark-server itself, started in a temporary working directory on a port the
// system picks, talked to over TCP and through quellmark-probe.
#include <QtTest>

#include <QFile>
#include <QRegularExpression>
#include <QTemporaryDir>

#ifndef Q_OS_WIN
#include <sys/stat.h>
#endif

#include "FrameClient.h"
#include "PlatformCalls.h"
#include "ServerProcess.h"

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void servesPlayers_data();
    void servesPlayers();
    void probeTalksToServer();
    void dumpAnnouncesGameHost();
    void secondCopyOnTakenPort_data();
    void secondCopyOnTakenPort();
#ifndef Q_OS_WIN
    // X11's display and systemd's journal: Linux only.
    void unreachableDisplayRunsWithoutWindow();
    void journalLinesCarryTheirLevel_data();
    void journalLinesCarryTheirLevel();
#endif

private:
    // Declared before server, so it is destroyed after it: the child is killed before its working
    // directory is removed.
    QTemporaryDir workDir;
    // Assigning a new process destroys the previous one, and that destructor kills a child still
    // running. This is why no cleanup slot is needed.
    std::unique_ptr<ServerProcess> server;
    quint16 port = 0;
};

void TestProgram::init()
{
    QVERIFY(workDir.isValid());
    server = std::make_unique<ServerProcess>();
    // Port 0 lets the system pick a free port; the log line then tells which one it was.
    // waitListening returns 0 if that line never came, and the test row then stops here with the
    // log as its message.
    server->start(ServerProcess::Headless, {"--port", "0"}, workDir.path());
    port = server->waitListening();
    QVERIFY2(port != 0, server->errors.constData());
}

void TestProgram::servesPlayers_data()
{
    QTest::addColumn<int>("mode");
    QTest::newRow("headless") << int(ServerProcess::Headless);
    QTest::newRow("window") << int(ServerProcess::Window);
}

void TestProgram::servesPlayers()
{
    QFETCH(int, mode);
    // init has already started a headless server. The window row replaces it and overwrites port,
    // so the clients below reach the new process.
    if (mode == ServerProcess::Window) {
        server = std::make_unique<ServerProcess>();
        server->start(ServerProcess::Window, {"--port", "0"}, workDir.path());
        port = server->waitListening();
        QVERIFY2(port != 0, server->errors.constData());
    }
    FrameClient a(port);
    QCOMPARE(a.next(), FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"));
    a.skipGreeting();
    // The order of connecting matters: b is the second player of a fresh process, which the log
    // line "player #2" below relies on.
    FrameClient b(port);
    b.skipGreeting();
    a.send(FrameClient::frame('n', "Ann"));
    QCOMPARE(b.next(), FrameClient::frame('u', "Ann (127.0.0.1)\r\n(unnamed) (127.0.0.1)\r\n"));
    b.send(FrameClient::frame('m', "hello"));
    // Skips frames of other kinds, as the player list that a's own naming caused may still be
    // queued ahead of the chat line.
    QCOMPARE(a.nextStartingWith(FrameClient::frameStart('m')), FrameClient::frame('m', "(unnamed):hello"));
    // Every event is logged on standard error.
    QVERIFY2(server->waitLogged("named itself \"Ann\""), server->errors.constData());
    QVERIFY2(server->waitLogged("chat from player #2: (unnamed):hello"), server->errors.constData());
}

void TestProgram::probeTalksToServer()
{
    QProcess probe;
    probe.start(QUELLMARK_PROBE, {"--port", QString::number(port), "--name", "Pia", "--wait", "1", "hi there"});
    QVERIFY(probe.waitForFinished(15000));
    QCOMPARE(probe.exitCode(), 0);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(out.contains("Welcome to this Quellmark server !"), qPrintable(out));
    QVERIFY2(out.contains("Pia (127.0.0.1)"), qPrintable(out));
    QVERIFY2(out.contains("Pia:hi there"), qPrintable(out));
}

void TestProgram::dumpAnnouncesGameHost()
{
    FrameClient named(port);
    named.skipGreeting();
    named.send(FrameClient::frame('n', "Nia"));
    // Takes the list frame caused by the naming off the queue, so that what follows comes from the
    // dump.
    named.nextStartingWith(FrameClient::frameStart('u'));

    QFile dump(workDir.filePath("condump004.txt"));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("] connect 10.0.0.1:27015\r\nConnecting to 10.0.0.1:27015...\r\n"
               "Connection accepted by 10.0.0.1:27015\r\n]status\r\n");
    dump.close();

    // The monitor ticks every 3 s: within two ticks the host is announced, then "Running".
    QDeadlineTimer twoTicks(7000);
    QByteArray frame;
    // An empty frame means next() ran out of time, so the loop simply asks again. The deadline is
    // checked only between reads; if it passes without a host frame, the comparison below fails.
    while (!frame.startsWith(FrameClient::frameStart('c')) && !twoTicks.hasExpired())
        frame = named.next();
    QCOMPARE(frame, FrameClient::frame('c', "10.0.0.1:27015"));
    QCOMPARE(named.next(), FrameClient::frame('g', "3Running"));
    QCOMPARE(named.next(), FrameClient::frame('g', "3Running"));
    // Checked without waiting: the server must have removed the dump by the time the frames above
    // were read.
    QVERIFY(!QFile::exists(dump.fileName()));

    // A player who connects after the announcement gets the host as part of the greeting.
    FrameClient later(port);
    QCOMPARE(later.nextStartingWith(FrameClient::frameStart('c')), FrameClient::frame('c', "10.0.0.1:27015"));
}

void TestProgram::secondCopyOnTakenPort_data()
{
    // Without the window the failure shows in the exit code, so that a service manager sees it
    // (and may try again); the window program ends with 0 once its error box is gone.
    QTest::addColumn<int>("mode");
    QTest::addColumn<int>("exitCode");
    QTest::newRow("headless: exit 1") << int(ServerProcess::Headless) << 1;
    QTest::newRow("window: exit 0 after the box") << int(ServerProcess::Window) << 0;
}

void TestProgram::secondCopyOnTakenPort()
{
    QFETCH(int, mode);
    QFETCH(int, exitCode);
    ServerProcess second;
    second.start(ServerProcess::Mode(mode), {"--port", QString::number(port)}, workDir.path());
    QVERIFY(second.waitEnded());
    QCOMPARE(second.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.process.exitCode(), exitCode);
#ifdef Q_OS_WIN
    // The system's own words for its number, whatever its language.
    const QRegularExpression taken(
        QStringLiteral("Windows-Socket-Fehler: [^\n.]+ \\(%1\\), auf API 'bind'\n").arg(platform::addressInUse()));
    QVERIFY2(taken.match(QString::fromUtf8(second.errors)).hasMatch(), second.errors.constData());
#else
    QVERIFY2(second.errors.contains("Windows-Socket-Fehler: Address already in use (98), auf API 'bind'\n"),
             second.errors.constData());
#endif
    QVERIFY2(!second.errors.contains("listening for players"), second.errors.constData());

    FrameClient stillServed(port);
    QCOMPARE(stillServed.next(), FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"));
}

#ifndef Q_OS_WIN
// A DISPLAY naming an X server that is not there (left over from a closed session, say): the
// window cannot open, and the server runs on without it instead of aborting, in the same process.
void TestProgram::unreachableDisplayRunsWithoutWindow()
{
    QProcessEnvironment env = ServerProcess::environment(ServerProcess::Headless);
    env.remove(QStringLiteral("XDG_SESSION_TYPE"));
    env.insert(QStringLiteral("DISPLAY"), QStringLiteral(":9753"));  // no such X server
    env.insert(QStringLiteral("QUELLMARK_HEADLESS"), QStringLiteral("1"));
    ServerProcess noWindow;
    noWindow.start(env, {"--port", "0"}, workDir.path());
    const qint64 pid = noWindow.pid();
    const quint16 served = noWindow.waitListening();
    QVERIFY2(served != 0, noWindow.errors.constData());
    QVERIFY2(
        noWindow.errors.contains("quellmark-server: the window cannot open its display: running without the window\n"),
        noWindow.errors.constData());
    QCOMPARE(noWindow.pid(), pid);

    FrameClient player(served);
    QCOMPARE(player.next(), FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"));
    noWindow.process.terminate();
    QVERIFY(noWindow.waitEnded());
    QCOMPARE(noWindow.process.exitStatus(), QProcess::NormalExit);
    QCOMPARE(noWindow.process.exitCode(), 0);
}

void TestProgram::journalLinesCarryTheirLevel_data()
{
    QTest::addColumn<bool>("portTaken");
    // The number in angle brackets is a syslog priority: 3 is an error, 4 a warning, 6
    // information.
    QTest::addColumn<QByteArray>("firstLine");  // how the log begins
    QTest::newRow("listening: an event") << false << QByteArray("<6>listening for players on port ");
    QTest::newRow("port taken: an error") << true << QByteArray("<3>quellmark-server: Windows-Socket-Fehler: ");
}

void TestProgram::journalLinesCarryTheirLevel()
{
    QFETCH(bool, portTaken);
    QFETCH(QByteArray, firstLine);
    // Standard error into a file that JOURNAL_STREAM names, as systemd names the journal's stream.
    const QString log = workDir.filePath("journal.log");
    QFile(log).open(QIODevice::WriteOnly);
    struct stat status
    {
    };
    QVERIFY(::stat(QFile::encodeName(log).constData(), &status) == 0);
    QProcessEnvironment env = ServerProcess::environment(ServerProcess::Headless);
    env.insert("JOURNAL_STREAM", QStringLiteral("%1:%2").arg(qulonglong(status.st_dev)).arg(qulonglong(status.st_ino)));
    QProcess journaled;
    journaled.setProcessEnvironment(env);
    journaled.setStandardErrorFile(log, QIODevice::Append);
    const QString portArgument = portTaken ? QString::number(port) : QStringLiteral("0");
    journaled.start(QUELLMARK_SERVER, {"--headless", "--port", portArgument});
    QVERIFY(journaled.waitForStarted(ServerProcess::WaitMs));
    const auto logged = [&] {
        QFile file(log);
        return file.open(QIODevice::ReadOnly) ? file.readAll() : QByteArray();
    };
    QTRY_VERIFY_WITH_TIMEOUT(logged().contains('\n'), ServerProcess::WaitMs);
    if (journaled.state() != QProcess::NotRunning) {
        journaled.terminate();
        QVERIFY(journaled.waitForFinished(ServerProcess::WaitMs));
    }
    // No time of its own on any line: the journal keeps it.
    const QList<QByteArray> lines = logged().split('\n');
    QVERIFY2(lines.front().startsWith(firstLine), lines.front().constData());
    for (const QByteArray &line : lines)
        QVERIFY2(line.isEmpty()
                     || QRegularExpression(QStringLiteral("^<[346]>\\D")).match(QString::fromUtf8(line)).hasMatch(),
                 line.constData());
}

#endif

// The test runs without a GUI application, so it needs no display; windows exist only in the child
// processes.
QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
