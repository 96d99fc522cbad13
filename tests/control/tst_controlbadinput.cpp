// SPDX-License-Identifier: GPL-3.0-or-later
// What a control client sends wrong or too much, and clients that do not read or come in a
// crowd: each gets a clear error or is dropped at its own bound, and the players are never
// held up.
#include <QtTest>

#include <QRandomGenerator>

#include "ControlFixture.h"
#include "RawControl.h"

namespace {
QByteArray frame(char letter, const QByteArray &text)
{
    return FrameClient::frame(letter, text);
}
int count(const QList<QByteArray> &lines, const QByteArray &prefix)
{
    return int(
        std::count_if(lines.begin(), lines.end(), [&](const QByteArray &line) { return line.startsWith(prefix); }));
}
}  // namespace

class TestControlBadInput : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void rejects_data();
    void rejects();
    void lineBound_data();
    void lineBound();
    void binaryGarbage();
    void nonReadingFollowerIsDropped();
    void nonReadingClientIsPausedNotDropped();
    void crowdOfClients();

private:
    // Whether the players still get a chat line at once, and nothing before it.
    void playersUnaffected();

    std::unique_ptr<ControlFixture> fixture;
    std::unique_ptr<FrameClient> named;
    std::unique_ptr<FrameClient> unnamed;
};

void TestControlBadInput::init()
{
    fixture = std::make_unique<ControlFixture>();
    QVERIFY(fixture->start());
    named = fixture->player("Ann");
    unnamed = fixture->player();
}

void TestControlBadInput::cleanup()
{
    named.reset();
    unnamed.reset();
    fixture.reset();
}

void TestControlBadInput::playersUnaffected()
{
    named->send(frame('m', "still here"));
    QCOMPARE(unnamed->next(), frame('m', "Ann:still here"));
    QCOMPARE(named->next(), frame('m', "Ann:still here"));
}

void TestControlBadInput::rejects_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("error");
    const auto row = [](const char *name, const QByteArray &request, const QByteArray &error) {
        QTest::newRow(name) << request << error;
    };
    row("unknown command", "frobnicate now", "ERROR unknown command \"frobnicate\" (try \"help\")");
    row("command in capitals", "STATUS", "ERROR unknown command \"STATUS\"");
    row("empty line", "", "ERROR empty request");
    row("control bytes in the command", QByteArray("\x1b[2J\x00x", 6), "ERROR unknown command \"\\x1b[2J\\x00x\"");
    row("unknown escape", "broadcast a\\qb", "ERROR unknown escape \\q");
    row("broadcast not UTF-8", "broadcast \\xff", "ERROR the text is not UTF-8");
    row("host with a zero byte", "host a\\x00b", "ERROR the text holds a zero byte");
    row("welcome with a zero byte", "welcome a\\x00b", "ERROR the text holds a zero byte");
    row("settings with a raw zero byte", QByteArray("settings a\0b", 12), "ERROR the text holds a zero byte");
    row("disconnect without a number", "disconnect Ann", "ERROR disconnect needs a player's number");
    row("disconnect negative", "disconnect -1", "ERROR disconnect needs a player's number");
    row("disconnect overflowing", "disconnect 99999999999999999999999", "ERROR disconnect needs a player's number");
    row("status unknown", "status Running", "ERROR status \"Running\": not one of running, waiting, looking");
    row("events too many", "events 10001", "ERROR events takes a number of lines");
    row("players with an argument", "players all", "ERROR players takes no argument");
}

void TestControlBadInput::rejects()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, error);
    RawControl client(fixture->socketPath);
    QVERIFY(client.connected);
    QVERIFY(client.write(request + "\nstatus\n"));
    QVERIFY(client.readUntil([](const QByteArray &r) { return r.endsWith("| looking\nOK\n"); }));
    // One line of error, then the same connection goes on.
    QVERIFY2(client.received.startsWith(error), client.received);
    QCOMPARE(client.received.count('\n'), 3);
    playersUnaffected();
    QVERIFY(!fixture->logged(QStringLiteral("control socket (")));
}

void TestControlBadInput::lineBound_data()
{
    QTest::addColumn<int>("length");  // of the line, its line feed not counted
    QTest::addColumn<bool>("newline");
    QTest::addColumn<bool>("accepted");
    QTest::newRow("64 KiB exactly") << 65536 << true << true;
    QTest::newRow("a byte more") << 65537 << true << false;
    QTest::newRow("a byte more, no line feed yet") << 65537 << false << false;
    QTest::newRow("a megabyte without a line feed") << 1024 * 1024 << false << false;
}

void TestControlBadInput::lineBound()
{
    QFETCH(int, length);
    QFETCH(bool, newline);
    QFETCH(bool, accepted);
    const QByteArray command("broadcast ");
    const QByteArray line = command + QByteArray(length - command.size(), 'x');
    RawControl client(fixture->socketPath);
    QVERIFY(client.connected);
    // The server answers as soon as the line is too long: the rest may not get written at all.
    client.write(newline ? line + '\n' : line);
    if (accepted) {
        QVERIFY(client.readUntil([](const QByteArray &r) { return r.endsWith('\n'); }));
        QVERIFY2(client.received.startsWith("OK sent to 2 players [65272 bytes cut off"), client.received);
        QCOMPARE(unnamed->next(), frame('m', QByteArray(254, 'x')));
        return;
    }
    QVERIFY(client.readToEnd());
    QCOMPARE(client.received, QByteArray("ERROR request line longer than 65536 bytes; closing the connection\n"));
    QVERIFY(fixture->logged(QStringLiteral("request line longer than 65536 bytes; connection closed")));
    playersUnaffected();
    QTRY_COMPARE_WITH_TIMEOUT(fixture->server->control().clientCount(), std::size_t(0), 10000);
}

void TestControlBadInput::binaryGarbage()
{
    // Seeded, so that a failure can be run again as it was.
    QRandomGenerator random(2112);
    QByteArray garbage(4000, Qt::Uninitialized);
    for (char &byte : garbage)
        byte = char(random.bounded(256));
    // No line may be taken for a valid command: the commands are lower-case words.
    for (char &byte : garbage)
        if (byte >= 'a' && byte <= 'z')
            byte = char(byte - 32);
    const int lines = int(garbage.count('\n'));
    RawControl client(fixture->socketPath);
    QVERIFY(client.connected);
    QVERIFY(client.write(garbage + "\nstatus\n"));
    QVERIFY(client.readUntil([](const QByteArray &r) { return r.endsWith("| looking\nOK\n"); }));
    const QList<QByteArray> statuses = client.statusLines();
    QCOMPARE(count(statuses, "ERROR "), lines + 1);
    QCOMPARE(count(statuses, "OK"), 1);
    playersUnaffected();
}

void TestControlBadInput::nonReadingFollowerIsDropped()
{
    RawControl follower(fixture->socketPath, 4096);
    QVERIFY(follower.connected);
    QVERIFY(follower.write("events 0 follow\n"));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->server->control().clientCount(), std::size_t(1), 10000);
    // Far more log than the follower's bound: every chat line is a line of the log.
    const QByteArray text(1000, 'c');
    const int lines = 2000;
    int heard = 0;
    for (int i = 0; i < lines; ++i) {
        named->send(frame('m', text));
        // Read as we go, so that the players' own buffers never decide anything here.
        if (i % 50 == 49)
            while (heard < i + 1 && unnamed->nextStartingWith(FrameClient::frameStart('m')).size() > 0)
                ++heard;
    }
    while (heard < lines && !unnamed->nextStartingWith(FrameClient::frameStart('m')).isEmpty())
        ++heard;
    QCOMPARE(heard, lines);
    // The sender hears its own lines too.
    QVERIFY(named->waitFrames(named->taken + lines));
    named->taken += lines;
    QTRY_VERIFY_WITH_TIMEOUT(fixture->logged(QStringLiteral("dropped: fell 1024 KiB behind following the event log")),
                             10000);
    QTRY_COMPARE_WITH_TIMEOUT(fixture->server->control().clientCount(), std::size_t(0), 10000);
    // What it had not read is gone with it; the connection is closed.
    QVERIFY(follower.readToEnd());
    QVERIFY2(follower.received.size() < 1024 * 1024, QByteArray::number(follower.received.size()));
    playersUnaffected();
}

void TestControlBadInput::nonReadingClientIsPausedNotDropped()
{
    // Far more replies than a client may have waiting; it reads nothing at first.
    const int requests = 3000;
    RawControl client(fixture->socketPath, 4096);
    QVERIFY(client.connected);
    QByteArray all;
    for (int i = 0; i < requests; ++i)
        all += "help\n";
    QVERIFY(client.write(all));
    playersUnaffected();
    QCOMPARE(fixture->server->control().clientCount(), std::size_t(1));
    // Once it reads, every reply comes, in order, and none is lost.
    QVERIFY(client.readUntil([&](const QByteArray &r) { return r.count("\nOK\n") == requests; }));
    QCOMPARE(client.statusLines().size(), requests);
    QVERIFY(!client.closed);
}

void TestControlBadInput::crowdOfClients()
{
    std::vector<std::unique_ptr<RawControl>> crowd;
    for (int i = 0; i < 100; ++i) {
        crowd.push_back(std::make_unique<RawControl>(fixture->socketPath));
        QVERIFY(crowd.back()->connected);
        QVERIFY(crowd.back()->write("status\n"));
    }
    playersUnaffected();
    // The clients here are the server's own user: they have the kept places too.
    const quellmark::ControlLimits &limits = fixture->server->control().limits();
    const QByteArray crowded = "ERROR too many control clients ("
        + QByteArray::number(qulonglong(limits.maxClients + limits.keptPlaces)) + " are connected); try again later";
    int served = 0;
    int refused = 0;
    for (auto &client : crowd) {
        QVERIFY(client->readUntil([](const QByteArray &r) { return r.endsWith("OK\n") || r.startsWith("ERROR"); }));
        if (client->received == "| looking\nOK\n")
            ++served;
        else if (client->received.startsWith(crowded))
            ++refused;
    }
    QCOMPARE(served, int(limits.maxClients + limits.keptPlaces));
    QCOMPARE(refused, 100 - served);
    // The first refusal is logged at once, with who holds the places by name; the rest as one
    // count.
    const QString user = thisUser();
    QVERIFY(fixture->logged(QStringLiteral(": all 68 places are taken (held by %1: 68)").arg(user)));
    QTRY_VERIFY(fixture->logged(
        QStringLiteral("control socket: refused %1 more connection(s) of %2 in the last 1 s: all 68 places are taken")
            .arg(refused - 1)
            .arg(user)));
    // quellmark-ctl tells a connection turned away from a refused request.
    const CtlResult full = fixture->ctl({"status"});
    QCOMPARE(full.exitCode, 3);
    QVERIFY2(full.err.startsWith("quellmark-ctl: too many control clients (68 are connected)"), full.err);
    crowd.clear();
    QTRY_COMPARE_WITH_TIMEOUT(fixture->server->control().clientCount(), std::size_t(0), 10000);
    QCOMPARE(fixture->ctl({"status"}).out, QByteArray("looking\n"));
}

QTEST_GUILESS_MAIN(TestControlBadInput)
#include "tst_controlbadinput.moc"
