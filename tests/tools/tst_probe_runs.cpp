// SPDX-License-Identifier: GPL-3.0-or-later
// The built quellmark-probe run as a process: its exit codes, what it sends, what it prints.
// A QTcpServer in the test plays the server.
#include <QtNetwork>
#include <QtTest>

#include "PlatformCalls.h"

namespace {

// Bounds each single wait, in milliseconds. It is shorter than the "--wait 30" used below, so a
// probe that would end through silence alone is killed first and its test fails.
constexpr int WaitMs = 10000;

QByteArray frame(char letter, const QByteArray &text)
{
    return QByteArray(1, '\xff') + letter + text + '\0';
}

// A port nothing listens on: one the OS just handed out, closed again.
quint16 closedPort()
{
    // Port 0 lets the OS choose. A result of 0 means that listening failed, and the caller checks
    // for it.
    QTcpServer server;
    if (!server.listen(QHostAddress::LocalHost, 0))
        return 0;
    // Must be read before close(), since a server that is not listening reports port 0.
    const quint16 port = server.serverPort();
    server.close();
    return port;
}

struct ProbeRun
{
    // Stays -1 when the probe was killed or crashed, a value that no test expects.
    int exitCode = -1;
    QByteArray out;
    QByteArray err;
};

// The server side of one probe connection.
class FakeServer
{
public:
    // The OS picks the port, so port() has a useful value only after this has succeeded.
    bool listen() { return server.listen(QHostAddress::LocalHost, 0); }
    QString port() const { return QString::number(server.serverPort()); }

    bool accept()
    {
        if (!server.waitForNewConnection(WaitMs))
            return false;
        // The socket belongs to the server object and is deleted with it, so nothing here frees
        // it.
        peer = server.nextPendingConnection();
        return peer != nullptr;
    }

    void send(const QByteArray &bytes)
    {
        peer->write(bytes);
        // No event loop runs while a test method works, so the wait is what pushes the bytes out
        // of Qt's buffer.
        peer->waitForBytesWritten(WaitMs);
    }

    // Reads until `count` whole frames have come, within the time bound.
    QList<QByteArray> frames(int count)
    {
        // One deadline covers the whole loop, so data that trickles in can't extend the wait.
        QDeadlineTimer deadline(WaitMs);
        // Whole frames are counted by their zero bytes. The bytes already there are read before
        // the first wait, because waitForReadyRead() waits for new ones. After a timeout the list
        // is simply shorter, and the caller's comparison fails.
        for (received += peer->readAll(); received.count('\0') < count && !deadline.hasExpired();
             received += peer->readAll())
            if (!peer->waitForReadyRead(int(deadline.remainingTime())))
                break;
        // Entries keep marker and letter but lose the zero byte: FF 'm' 'h' 'i' 00 gives "\xffmhi"
        // and an empty rest.
        QList<QByteArray> list = received.split('\0');
        list.removeLast();  // the part after the last terminator
        return list;
    }

    // Closes with a reset rather than the orderly end of stream.
    void reset()
    {
        // Has to come before abort(), which closes the descriptor that this option is set on.
        platform::resetOnClose(peer->socketDescriptor());
        peer->abort();
    }

    QTcpServer server;
    // Null until accept() succeeds; send(), frames() and reset() use it unchecked.
    QTcpSocket *peer = nullptr;
    // Grows over the whole connection, so the count given to frames() includes the frames returned
    // by earlier calls.
    QByteArray received;
};

}  // namespace

// A test starts the probe with start(), plays the server's side through FakeServer, and calls
// finish() last to collect exit code and output. Expected exit codes are 0 for an orderly end, 2
// for a bad command line, 3 for an invalid host, 4 for a refused connection and 5 for a connection
// lost.
class TestProbeRuns : public QObject
{
    Q_OBJECT
private slots:
    void failsWithItsExitCode_data();
    void failsWithItsExitCode();
    void fullExchange();
    void sendsStdinLines();
    void lostConnection_data();
    void lostConnection();

private:
    QProcess *start(const QStringList &args);
    ProbeRun finish(QProcess *probe);
};

QProcess *TestProbeRuns::start(const QStringList &args)
{
    // With the test object as parent, the process object is still freed when a failed check leaves
    // the test before finish().
    auto *probe = new QProcess(this);
    probe->start(QStringLiteral(PROBE_PATH), args);
    return probe;
}

ProbeRun TestProbeRuns::finish(QProcess *probe)
{
    ProbeRun run;
    if (!probe->waitForFinished(WaitMs)) {
        probe->kill();
        // The second wait lets the killed process end before its output is read.
        probe->waitForFinished(WaitMs);
    } else if (probe->exitStatus() == QProcess::NormalExit) {
        run.exitCode = probe->exitCode();
    }
    run.out = platform::unixLines(probe->readAllStandardOutput());
    run.err = probe->readAllStandardError();
    // The pointer given to finish() must not be used afterwards.
    delete probe;
    return run;
}

void TestProbeRuns::failsWithItsExitCode_data()
{
    QTest::addColumn<QStringList>("args");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("message");

    // %CLOSED% is replaced by a real port number when the row runs, since the port is known only
    // then.
    QTest::newRow("refused") << QStringList{"--port", "%CLOSED%"} << 4 << QByteArray("Connection refused");
    QTest::newRow("refused, name and chat not sent")
        << QStringList{"--port", "%CLOSED%", "--name", "A", "hi"} << 4 << QByteArray("Connection refused");
    QTest::newRow("empty label") << QStringList{"--host", "a..b"} << 3 << QByteArray("not a valid host");
    QTest::newRow("space in host") << QStringList{"--host", "bad host"} << 3 << QByteArray("not a valid host");
    QTest::newRow("number past 255") << QStringList{"--host", "300.1.1.1"} << 3 << QByteArray("not a valid host");
    // Some resolvers read "1.2.3" as a short IPv4 address; the probe must refuse it instead.
    QTest::newRow("three numbers") << QStringList{"--host", "1.2.3"} << 3 << QByteArray("not a valid host");
    QTest::newRow("port 0") << QStringList{"--port", "0"} << 2 << QByteArray("--port");
    QTest::newRow("port too large") << QStringList{"--port=65536"} << 2 << QByteArray("--port");
    QTest::newRow("port not a number") << QStringList{"--port", "27o30"} << 2 << QByteArray("--port");
    QTest::newRow("value missing") << QStringList{"--host"} << 2 << QByteArray("needs a value");
    QTest::newRow("negative wait") << QStringList{"--wait", "-1"} << 2 << QByteArray("--wait");
    QTest::newRow("unknown option") << QStringList{"--colour"} << 2 << QByteArray("unknown option --colour");
    QTest::newRow("chat line too long") << QStringList{QString(1022, 'a')} << 2 << QByteArray("at most 1021");
    QTest::newRow("name too long") << QStringList{"--name", QString(1022, 'a')} << 2 << QByteArray("at most 1021");
}

void TestProbeRuns::failsWithItsExitCode()
{
    QFETCH(QStringList, args);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, message);
    const quint16 port = closedPort();
    QVERIFY(port != 0);
    args.replaceInStrings(QStringLiteral("%CLOSED%"), QString::number(port));
    // The fixed options come first, so a row's own "--wait" is parsed after them.
    const ProbeRun run = finish(start(QStringList{"--no-stdin", "--wait", "0"} + args));
    QCOMPARE(run.exitCode, exitCode);
    QVERIFY2(run.err.contains(message), run.err.constData());
    QVERIFY(run.out.isEmpty());
}

void TestProbeRuns::fullExchange()
{
    FakeServer server;
    QVERIFY(server.listen());
    // A long --wait: the probe must end because the server closes, not because of silence.
    QProcess *probe =
        start({"--port", server.port(), "--name", "Al ice", "--wait", "30", "--no-stdin", "--", "hi", "-dash", ""});
    QVERIFY(server.accept());
    server.send(frame('w', "Welcome\r\nto the test") + frame('u', "Al ice (127.0.0.1)\r\n") + frame('g', "3Running")
                + frame('s', "") + frame('c', "10.0.0.9"));

    // The name goes out first, then the chat lines in their order. After "--", "-dash" is text,
    // and the empty argument becomes a frame with an empty text.
    const QList<QByteArray> got = server.frames(4);
    QCOMPARE(got,
             (QList<QByteArray>{QByteArray("\xffnAl ice"), QByteArray("\xffmhi"), QByteArray("\xffm-dash"),
                                QByteArray("\xffm")}));

    // Split across writes, with 0xFF and an unknown letter.
    const QByteArray reply = frame('m', "Al ice:hi \xff there") + frame('z', "?");
    // The first five bytes are FF, 'm', 'A', 'l' and a space, so the first write stops in the
    // middle of the name.
    server.send(reply.left(5));
    server.send(reply.mid(5));
    server.peer->disconnectFromHost();

    const ProbeRun run = finish(probe);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out,
             QByteArray("w welcome: Welcome\n"
                        "  | to the test\n"
                        "u players: Al ice (127.0.0.1)\n"
                        "  |\n"
                        "g status: 3Running\n"
                        "s settings:\n"
                        "c gamehost: 10.0.0.9\n"
                        "m chat: Al ice:hi \\xFF there\n"
                        "z unknown: ?\n"));
    // A run without problems leaves stderr empty.
    QCOMPARE(run.err, QByteArray());
}

void TestProbeRuns::sendsStdinLines()
{
    FakeServer server;
    QVERIFY(server.listen());
    // Neither "--stdin" nor "--no-stdin" is given, so this also tests that the probe reads a piped
    // stdin by default.
    QProcess *probe = start({"--port", server.port(), "--quiet-greeting", "--wait", "30"});
    QVERIFY(server.accept());
    server.send(frame('w', "W") + frame('u', "x (1.1.1.1)\r\n") + frame('g', "1") + frame('s', "") + frame('c', "h"));

    // CR LF and LF line ends, an empty line, an over-long line that is skipped, a last line
    // without its LF.
    probe->write("one\r\n\ntwo\n" + QByteArray(1022, 'x') + "\nthree");
    QVERIFY(probe->waitForBytesWritten(WaitMs));
    // Ends the probe's stdin, which completes the last line, "three", although it has no LF.
    probe->closeWriteChannel();
    // Five lines give four frames: the empty one is sent as an empty chat, the long one is
    // dropped.
    QCOMPARE(server.frames(4),
             (QList<QByteArray>{QByteArray("\xffmone"), QByteArray("\xffm"), QByteArray("\xffmtwo"),
                                QByteArray("\xffmthree")}));
    // The letter is the same as that of the greeting's last frame, yet this one must be printed:
    // the option hides the greeting, not a kind of frame.
    server.send(frame('c', "after the greeting"));
    server.peer->disconnectFromHost();

    const ProbeRun run = finish(probe);
    QCOMPARE(run.exitCode, 0);
    QCOMPARE(run.out, QByteArray("c gamehost: after the greeting\n"));
    // Lines are counted from 1 with the empty one included: one, empty, two, then the long one.
    // Skipping it does not change the exit code.
    QVERIFY2(run.err.contains("stdin line 4 skipped"), run.err.constData());
}

void TestProbeRuns::lostConnection_data()
{
    QTest::addColumn<QByteArray>("sent");
    QTest::addColumn<bool>("reset");
    QTest::addColumn<QByteArray>("out");

    // Both ways of losing the connection give exit code 5. What had arrived before is still
    // printed, including the start of the cut frame.
    QTest::newRow("closed inside a frame")
        << frame('w', "W") + "\xffmhal" << false
        << QByteArray("w welcome: W\n! incomplete frame when the connection closed: \\xFFmhal\n");
    QTest::newRow("reset") << frame('w', "W") << true << QByteArray("w welcome: W\n");
}

void TestProbeRuns::lostConnection()
{
    QFETCH(QByteArray, sent);
    QFETCH(bool, reset);
    QFETCH(QByteArray, out);
    if (reset && platform::underWine())
        QSKIP("Wine reports a peer's reset as an orderly close");
    FakeServer server;
    QVERIFY(server.listen());
    QProcess *probe = start({"--port", server.port(), "--wait", "30", "--no-stdin", "hello"});
    QVERIFY(server.accept());
    server.send(sent);
    // Read what the probe sent: a close with unread bytes would be a reset, not an end of stream.
    QCOMPARE(server.frames(1), QList<QByteArray>{QByteArray("\xffmhello")});
    if (reset)
        server.reset();
    else
        server.peer->disconnectFromHost();

    const ProbeRun run = finish(probe);
    QCOMPARE(run.exitCode, 5);
    QCOMPARE(run.out, out);
    // The loss must also be reported on stderr, whose wording is left open here.
    QVERIFY(!run.err.isEmpty());
}

QTEST_GUILESS_MAIN(TestProbeRuns)
#include "tst_probe_runs.moc"
