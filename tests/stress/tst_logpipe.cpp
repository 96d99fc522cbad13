// SPDX-License-Identifier: GPL-3.0-or-later
// The built server with its standard error on a pipe that nobody reads: the log fills the pipe,
// the relay goes on relaying every line, and SIGTERM still ends the server. A pipe whose reader
// has gone (the end of a shell pipeline) ends nothing either.
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "FrameClient.h"
#include "PlatformCalls.h"

namespace {

// The built server with its standard error on a pipe the test holds the reading end of.
class ServerOnPipe
{
public:
    ~ServerOnPipe()
    {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    }

    // Starts it and reads its log until it says where it listens; the port, or 0.
    quint16 start(bool window)
    {
        if (!workDir.isValid() || !pipe.ok)
            return 0;
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUELLMARK_HEADLESS"})
            env.remove(QString::fromLatin1(variable));
        if (window) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("QUELLMARK_HEADLESS", "1");  // no error box
        }
        server.setProcessEnvironment(env);
        server.setWorkingDirectory(workDir.path());
        pipe.handTo(server);
        QStringList arguments = window ? QStringList{"--port", "0"} : QStringList{"--headless", "--port", "0"};
#ifdef Q_OS_WIN
        // The default control pipe is the machine's one: other tests' servers may want it now.
        arguments << QStringLiteral("--control") << QString();
#endif
        server.start(QUELLMARK_SERVER, arguments);
        if (!server.waitForStarted(10000))
            return 0;
        pipe.closeWriteEnd();

        // The log is read only until the server says where it listens.
        static const QRegularExpression listening(QStringLiteral("listening for players on port (\\d+)\\n"));
        QRegularExpressionMatch match;
        QDeadlineTimer deadline(10000);
        while (!(match = listening.match(QString::fromUtf8(log))).hasMatch() && !deadline.hasExpired()) {
            if (!pipe.readNow(log))
                QTest::qWait(10);
        }
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    // Asks the server to end as the system does and waits: true when it ended by itself with 0.
    bool terminate()
    {
        return platform::askToEnd(server) && server.waitForFinished(10000)
            && server.exitStatus() == QProcess::NormalExit && server.exitCode() == 0;
    }

    QTemporaryDir workDir;
    platform::StderrPipe pipe;
    QProcess server;
    QByteArray log;
};

}  // namespace

class TestLogPipe : public QObject
{
    Q_OBJECT
private slots:
    void unreadLogHoldsNobody_data();
    void unreadLogHoldsNobody();
    void goneReaderEndsNothing_data();
    void goneReaderEndsNothing();
};

void TestLogPipe::unreadLogHoldsNobody_data()
{
    QTest::addColumn<bool>("window");
    QTest::newRow("headless") << false;
    QTest::newRow("window") << true;
}

void TestLogPipe::unreadLogHoldsNobody()
{
    QFETCH(bool, window);
    ServerOnPipe run;
    const quint16 port = run.start(window);
    QVERIFY2(port != 0, run.log.constData());

    // Each line is logged: far more than the pipe holds.
    FrameClient reader(port), talker(port);
    reader.skipGreeting();
    talker.skipGreeting();
    const int lines = 2000;
    const QByteArray text(100, 't');
    for (int i = 0; i < lines; ++i) {
        talker.send(FrameClient::frame('m', QByteArray::number(i) + ' ' + text));
        if (i % 50 == 49)
            QTest::qWait(5);
    }
    for (int i = 0; i < lines; ++i)
        QCOMPARE(reader.nextStartingWith(FrameClient::frameStart('m')),
                 FrameClient::frame('m', "(unnamed):" + QByteArray::number(i) + ' ' + text));
    // Meanwhile the log has filled the pipe (and waits, or is dropped, in the server).
    QTRY_VERIFY2(run.pipe.waitingBytes() >= 48 * 1024,
                 qPrintable(QString("only %1 bytes in the pipe").arg(run.pipe.waitingBytes())));
    QVERIFY(run.terminate());
}

void TestLogPipe::goneReaderEndsNothing_data()
{
    unreadLogHoldsNobody_data();
}

void TestLogPipe::goneReaderEndsNothing()
{
    // The reader of the log goes away, as the end of a pipeline does: each later line is a write
    // to a pipe nobody can read, which fails instead of ending the server.
    QFETCH(bool, window);
    ServerOnPipe run;
    const quint16 port = run.start(window);
    QVERIFY2(port != 0, run.log.constData());
    run.pipe.closeReadEnd();

    // Every event here is a line of the log; the players are served throughout.
    FrameClient first(port);
    first.skipGreeting();
    for (int i = 0; i < 20; ++i) {
        FrameClient player(port);
        player.skipGreeting();
        player.send(FrameClient::frame('n', "p" + QByteArray::number(i)) + FrameClient::frame('m', "hello"));
        QCOMPARE(player.nextStartingWith(FrameClient::frameStart('m')),
                 FrameClient::frame('m', "p" + QByteArray::number(i) + ":hello"));
    }
    QCOMPARE(run.server.state(), QProcess::Running);
    QVERIFY(run.terminate());
}

QTEST_GUILESS_MAIN(TestLogPipe)
#include "tst_logpipe.moc"
