// The built quellmark-server itself, started headless in a temporary working directory on its
// own port 27030, talked to over TCP and through quellmark-probe.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include "FrameClient.h"

namespace {
constexpr quint16 ServerPort = 27030;
}

class TestProgram : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void servesPlayersHeadless();
    void probeTalksToServer();
    void dumpAnnouncesGameHost();
    void secondCopyEndsWithBindError();

private:
    QTemporaryDir workDir;
    QProcess server;
};

void TestProgram::init()
{
    QVERIFY(workDir.isValid());
    QVERIFY2(portIsFree(ServerPort), "another program listens on port 27030");
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUELLMARK_HEADLESS", "1");
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(workDir.path());
    server.start(QUELLMARK_SERVER, {});
    QVERIFY(server.waitForStarted(10000));
    // Listening comes before the window; wait until a connection is taken.
    QTcpSocket probe;
    QDeadlineTimer deadline(10000);
    do {
        probe.abort();
        probe.connectToHost(QStringLiteral("127.0.0.1"), ServerPort);
    } while (!probe.waitForConnected(200) && !deadline.hasExpired());
    QCOMPARE(probe.state(), QAbstractSocket::ConnectedState);
}

void TestProgram::cleanup()
{
    server.terminate();
    if (!server.waitForFinished(5000)) {
        server.kill();
        server.waitForFinished(5000);
    }
}

void TestProgram::servesPlayersHeadless()
{
    FrameClient a(ServerPort);
    QCOMPARE(a.next(), FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"));
    a.skipGreeting();
    FrameClient b(ServerPort);
    b.skipGreeting();
    a.send(FrameClient::frame('n', "Ann"));
    QCOMPARE(b.next(), FrameClient::frame('u', "Ann (127.0.0.1)\r\n(unnamed) (127.0.0.1)\r\n"));
    b.send(FrameClient::frame('m', "hello"));
    QCOMPARE(a.nextStartingWith(FrameClient::frameStart('m')), FrameClient::frame('m', "(unnamed):hello"));
}

void TestProgram::probeTalksToServer()
{
    QProcess probe;
    probe.start(QUELLMARK_PROBE, {"--name", "Pia", "--wait", "1", "hi there"});
    QVERIFY(probe.waitForFinished(15000));
    QCOMPARE(probe.exitCode(), 0);
    const QString out = QString::fromUtf8(probe.readAllStandardOutput());
    QVERIFY2(out.contains("Welcome to this Quellmark server !"), qPrintable(out));
    QVERIFY2(out.contains("Pia (127.0.0.1)"), qPrintable(out));
    QVERIFY2(out.contains("Pia:hi there"), qPrintable(out));
}

void TestProgram::dumpAnnouncesGameHost()
{
    FrameClient named(ServerPort);
    named.skipGreeting();
    named.send(FrameClient::frame('n', "Nia"));
    named.nextStartingWith(FrameClient::frameStart('u'));

    QFile dump(workDir.filePath("condump004.txt"));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("] connect 10.0.0.1:27015\r\nConnecting to 10.0.0.1:27015...\r\n"
               "Connection accepted by 10.0.0.1:27015\r\n]status\r\n");
    dump.close();

    // The monitor ticks every 3 s: within two ticks the host is announced, then "Running".
    QDeadlineTimer twoTicks(7000);
    QByteArray frame;
    while (!frame.startsWith(FrameClient::frameStart('c')) && !twoTicks.hasExpired())
        frame = named.next();
    QCOMPARE(frame, FrameClient::frame('c', "10.0.0.1:27015"));
    QCOMPARE(named.next(), FrameClient::frame('g', "3Running"));
    QCOMPARE(named.next(), FrameClient::frame('g', "3Running"));
    QVERIFY(!QFile::exists(dump.fileName()));

    FrameClient later(ServerPort);
    QCOMPARE(later.nextStartingWith(FrameClient::frameStart('c')), FrameClient::frame('c', "10.0.0.1:27015"));
}

void TestProgram::secondCopyEndsWithBindError()
{
    // Headless, the error goes to standard error instead of a box nobody could close.
    QProcess second;
    second.setProcessEnvironment(server.processEnvironment());
    second.setWorkingDirectory(workDir.path());
    second.start(QUELLMARK_SERVER, {});
    QVERIFY(second.waitForFinished(10000));
    QCOMPARE(second.exitStatus(), QProcess::NormalExit);
    QCOMPARE(second.exitCode(), 0);
    const QByteArray error = second.readAllStandardError();
    QVERIFY2(error.contains("Windows-Socket-Fehler: Address already in use (98), auf API 'bind'\n"), error.constData());

    FrameClient stillServed(ServerPort);
    QCOMPARE(stillServed.next(), FrameClient::frame('w', "Welcome to this Quellmark server !\r\n"));
}

QTEST_GUILESS_MAIN(TestProgram)
#include "tst_program.moc"
