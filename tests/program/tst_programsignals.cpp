// The system's signals to the running program: SIGTERM and SIGINT end it as closing the window
// does, in either mode; SIGHUP reads the text files again in a run without the window.
#include <QtTest>

#include <QFile>
#include <QTemporaryDir>

#include <csignal>

#include "FrameClient.h"
#include "ServerProcess.h"

namespace {

bool writeFile(const QString &path, const QByteArray &bytes)
{
    QFile file(path);
    return file.open(QIODevice::WriteOnly | QIODevice::Truncate) && file.write(bytes) == bytes.size();
}

const QByteArray Marker = FrameClient::frame('m', "(unnamed):marker");

}  // namespace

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
    QTest::addColumn<int>("signo");
    QTest::newRow("headless, SIGTERM") << int(ServerProcess::Headless) << SIGTERM;
    QTest::newRow("headless, SIGINT") << int(ServerProcess::Headless) << SIGINT;
    QTest::newRow("window, SIGTERM") << int(ServerProcess::Window) << SIGTERM;
    QTest::newRow("window, SIGINT") << int(ServerProcess::Window) << SIGINT;
}

void TestProgramSignals::stopSignalClosesEverythingQuietly()
{
    QFETCH(int, mode);
    QFETCH(int, signo);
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

    QCOMPARE(::kill(pid_t(server.pid()), signo), 0);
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
    QVERIFY2(server.errors.contains("closing every connection and ending"), server.errors.constData());
}

void TestProgramSignals::hangupReloadsTexts_data()
{
    QTest::addColumn<QByteArray>("welcome");   // the welcome file after the change; empty: removed
    QTest::addColumn<QByteArray>("settings");  // likewise
    QTest::addColumn<QByteArray>("logged");    // what the reload logs last
    QTest::addColumn<QByteArray>("sent");      // the frame the players get; empty: none
    QTest::addColumn<QByteArray>("greetedWelcome");
    QTest::addColumn<QByteArray>("greetedSettings");

    const QByteArray welcome = "Hi!\r\n", settings = "Voice: 10.0.0.5\r\n";
    QTest::newRow("settings changed: sent to everybody")
        << welcome << QByteArray("Voice: 10.0.0.6\r\nMail: a@b\r\n") << QByteArray("settings sent: ")
        << FrameClient::frame('s', "Voice: 10.0.0.6\r\nMail: a@b\r\n") << welcome
        << QByteArray("Voice: 10.0.0.6\r\nMail: a@b\r\n");
    QTest::newRow("settings unchanged: nothing sent")
        << welcome << settings << QByteArray("settings text unchanged") << QByteArray() << welcome << settings;
    QTest::newRow("settings file gone: the old text stays")
        << welcome << QByteArray() << QByteArray("settings.txt': cannot be read") << QByteArray() << welcome
        << settings;
    QTest::newRow("welcome changed: later greetings only")
        << QByteArray("Welcome back\r\n") << settings << QByteArray("settings text unchanged") << QByteArray()
        << QByteArray("Welcome back\r\n") << settings;
    QTest::newRow("welcome file gone: the old text stays")
        << QByteArray() << settings << QByteArray("settings text unchanged") << QByteArray() << welcome << settings;
    QTest::newRow("both changed")
        << QByteArray("W2\r\n") << QByteArray("S2\r\n") << QByteArray("settings sent: ")
        << FrameClient::frame('s', "S2\r\n") << QByteArray("W2\r\n") << QByteArray("S2\r\n");
}

void TestProgramSignals::hangupReloadsTexts()
{
    QFETCH(QByteArray, welcome);
    QFETCH(QByteArray, settings);
    QFETCH(QByteArray, logged);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, greetedWelcome);
    QFETCH(QByteArray, greetedSettings);
    const QString welcomeFile = dir.filePath("welcome.txt"), settingsFile = dir.filePath("settings.txt");
    QVERIFY(writeFile(welcomeFile, "Hi!\r\n"));
    QVERIFY(writeFile(settingsFile, "Voice: 10.0.0.5\r\n"));
    ServerProcess server;
    server.start(ServerProcess::Headless,
                 {"--port", "0", "--welcome", welcomeFile, "--settings", settingsFile}, dir.path());
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());
    FrameClient named(port), unnamed(port);
    named.skipGreeting();
    unnamed.skipGreeting();
    named.send(FrameClient::frame('n', "Nora"));
    QVERIFY(!unnamed.nextStartingWith(FrameClient::frameStart('u')).isEmpty());
    QVERIFY(!named.nextStartingWith(FrameClient::frameStart('u')).isEmpty());

    for (auto [file, bytes] : {std::pair{welcomeFile, welcome}, std::pair{settingsFile, settings}})
        QVERIFY(bytes.isEmpty() ? QFile::remove(file) : writeFile(file, bytes));
    QCOMPARE(::kill(pid_t(server.pid()), SIGHUP), 0);
    QVERIFY2(server.waitLogged("SIGHUP"), server.errors.constData());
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
    ServerProcess server;
    server.start(ServerProcess::Window, {"--port", "0", "--settings", settingsFile}, dir.path());
    const quint16 port = server.waitListening();
    QVERIFY2(port != 0, server.errors.constData());
    FrameClient player(port);
    player.skipGreeting();

    QVERIFY(writeFile(settingsFile, "Voice: 10.0.0.6\r\n"));
    QCOMPARE(::kill(pid_t(server.pid()), SIGHUP), 0);
    QVERIFY2(server.waitLogged("SIGHUP: ignored"), server.errors.constData());
    player.send(FrameClient::frame('m', "marker"));
    QCOMPARE(player.next(), Marker);
    QCOMPARE(greetingFrom(port).constLast(), FrameClient::frame('s', "Voice: 10.0.0.5\r\n"));
    QVERIFY(server.process.state() == QProcess::Running);
}

QTEST_GUILESS_MAIN(TestProgramSignals)
#include "tst_programsignals.moc"
