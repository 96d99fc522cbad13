// SPDX-License-Identifier: GPL-3.0-or-later
// The built server with its standard error on a pipe that nobody reads: the log fills the pipe,
// the relay goes on relaying every line, and SIGTERM still ends the server.
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include "FrameClient.h"
#include "PlatformCalls.h"

class TestLogPipe : public QObject
{
    Q_OBJECT
private slots:
    void unreadLogHoldsNobody_data();
    void unreadLogHoldsNobody();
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
    QTemporaryDir workDir;
    QVERIFY(workDir.isValid());
    platform::StderrPipe logPipe;
    QVERIFY(logPipe.ok);

    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUELLMARK_HEADLESS"})
        env.remove(QString::fromLatin1(variable));
    if (window) {
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUELLMARK_HEADLESS", "1");  // no error box
    }
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(workDir.path());
    logPipe.handTo(server);
    QStringList arguments = window ? QStringList{"--port", "0"} : QStringList{"--headless", "--port", "0"};
#ifdef Q_OS_WIN
    // The default control pipe is the machine's one: other tests' servers may want it now.
    arguments << QStringLiteral("--control") << QString();
#endif
    server.start(QUELLMARK_SERVER, arguments);
    QVERIFY(server.waitForStarted(10000));
    logPipe.closeWriteEnd();
    auto stop = qScopeGuard([&] {
        if (server.state() != QProcess::NotRunning) {
            server.kill();
            server.waitForFinished(5000);
        }
    });

    // The log is read only until the server says where it listens; never again.
    static const QRegularExpression listening(QStringLiteral("listening for players on port (\\d+)\\n"));
    QByteArray log;
    QRegularExpressionMatch match;
    QDeadlineTimer deadline(10000);
    while (!(match = listening.match(QString::fromUtf8(log))).hasMatch() && !deadline.hasExpired()) {
        if (!logPipe.readNow(log))
            QTest::qWait(10);
    }
    QVERIFY2(match.hasMatch(), log.constData());
    const quint16 port = quint16(match.captured(1).toUInt());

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
    QTRY_VERIFY2(logPipe.waitingBytes() >= 48 * 1024,
                 qPrintable(QString("only %1 bytes in the pipe").arg(logPipe.waitingBytes())));

    QVERIFY(platform::askToEnd(server));
    QVERIFY(server.waitForFinished(10000));
    QCOMPARE(server.exitStatus(), QProcess::NormalExit);
    QCOMPARE(server.exitCode(), 0);
}

QTEST_GUILESS_MAIN(TestLogPipe)
#include "tst_logpipe.moc"
