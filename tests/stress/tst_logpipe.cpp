// SPDX-License-Identifier: GPL-3.0-or-later
// The built server with its standard error on a pipe that nobody reads: the log fills the pipe,
// the relay goes on relaying every line, and SIGTERM still ends the server. A pipe whose reader
// has gone (the end of a shell pipeline) ends nothing either.
#include <QtTest>

#include <QProcess>
#include <QRegularExpression>
#include <QTemporaryDir>

#include <csignal>
#include <fcntl.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include "FrameClient.h"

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
        closeReader();
        if (writer >= 0)
            ::close(writer);
    }

    // Starts it and reads its log until it says where it listens; the port, or 0.
    quint16 start(bool window)
    {
        if (!workDir.isValid())
            return 0;
        int ends[2];
        if (::pipe2(ends, O_CLOEXEC) != 0)
            return 0;
        reader = ends[0];
        writer = ends[1];
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        for (const char *variable : {"DISPLAY", "WAYLAND_DISPLAY", "QT_QPA_PLATFORM", "QUELLMARK_HEADLESS"})
            env.remove(QString::fromLatin1(variable));
        if (window) {
            env.insert("QT_QPA_PLATFORM", "offscreen");
            env.insert("QUELLMARK_HEADLESS", "1");  // no error box
        }
        server.setProcessEnvironment(env);
        server.setWorkingDirectory(workDir.path());
        const int logEnd = writer;
        server.setChildProcessModifier([logEnd] { ::dup2(logEnd, STDERR_FILENO); });
        server.start(QUELLMARK_SERVER, window ? QStringList{"--port", "0"} : QStringList{"--headless", "--port", "0"});
        if (!server.waitForStarted(10000))
            return 0;
        ::close(writer);
        writer = -1;

        // The log is read only until the server says where it listens.
        if (::fcntl(reader, F_SETFL, O_NONBLOCK) != 0)
            return 0;
        static const QRegularExpression listening(QStringLiteral("listening for players on port (\\d+)\\n"));
        QRegularExpressionMatch match;
        QDeadlineTimer deadline(10000);
        while (!(match = listening.match(QString::fromUtf8(log))).hasMatch() && !deadline.hasExpired()) {
            char buffer[4096];
            const ssize_t n = ::read(reader, buffer, sizeof buffer);
            if (n > 0)
                log.append(buffer, n);
            else
                QTest::qWait(10);
        }
        return match.hasMatch() ? quint16(match.captured(1).toUInt()) : 0;
    }

    // Bytes waiting in the pipe.
    int inPipe() const
    {
        int bytes = 0;
        return ::ioctl(reader, FIONREAD, &bytes) == 0 ? bytes : -1;
    }

    void closeReader()
    {
        if (reader >= 0)
            ::close(reader);
        reader = -1;
    }

    // Sends SIGTERM and waits for the end: true when the server ended by itself with 0.
    bool terminate()
    {
        return ::kill(pid_t(server.processId()), SIGTERM) == 0 && server.waitForFinished(10000)
            && server.exitStatus() == QProcess::NormalExit && server.exitCode() == 0;
    }

    QTemporaryDir workDir;
    QProcess server;
    QByteArray log;
    int reader = -1;
    int writer = -1;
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
    QTRY_VERIFY2(run.inPipe() >= 48 * 1024, qPrintable(QString("only %1 bytes in the pipe").arg(run.inPipe())));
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
    run.closeReader();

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
