// SPDX-License-Identifier: GPL-3.0-or-later
// The benchmark's yardstick and load generator keep to the protocol and count right: the floor
// relay answers like a server, and the load generator's accounting comes out exact against it.
#include <QtNetwork>
#include <QtTest>

#include "../common/FrameClient.h"

namespace {

constexpr int WaitMs = 10000;

QByteArray frame(char letter, const QByteArray &text)
{
    return FrameClient::frame(letter, text);
}

using Figures = QMap<QByteArray, QByteArray>;

// The key=value lines of a load generator's output.
Figures figuresOf(const QByteArray &output)
{
    Figures result;
    for (const QByteArray &line : output.split('\n'))
        if (const qsizetype eq = line.indexOf('='); eq > 0)
            result.insert(line.left(eq), line.mid(eq + 1));
    return result;
}

}  // namespace

class TestBenchTools : public QObject
{
    Q_OBJECT
private slots:
    void cleanup();
    void floorFollowsTheProtocol_data();
    void floorFollowsTheProtocol();
    void loadCountsEveryDelivery_data();
    void loadCountsEveryDelivery();
    void loadAttacksAreCounted_data();
    void loadAttacksAreCounted();

private:
    bool startFloor(const QStringList &options);

    QProcess floor;
    quint16 port = 0;
};

void TestBenchTools::cleanup()
{
    floor.kill();
    floor.waitForFinished(WaitMs);
}

bool TestBenchTools::startFloor(const QStringList &options)
{
    // Port 0: the floor takes what the system gives and names it on its first line.
    floor.start(QStringLiteral(FLOOR_PATH), options + QStringList{"0"});
    QDeadlineTimer deadline(WaitMs);
    while (!floor.canReadLine() && floor.waitForReadyRead(int(deadline.remainingTime())))
        ;
    const QByteArray line = floor.readLine().trimmed();
    const QByteArray prefix = "quellmark-floor: listening on port ";
    port = line.startsWith(prefix) ? quint16(line.mid(prefix.size()).toUInt()) : 0;
    return port != 0;
}

// Both ways of sending: batched at the end of each pass, and one send per frame.
void TestBenchTools::floorFollowsTheProtocol_data()
{
    QTest::addColumn<QStringList>("options");
    QTest::newRow("batched") << QStringList();
    QTest::newRow("per frame") << QStringList{"--per-frame"};
}

void TestBenchTools::floorFollowsTheProtocol()
{
    QFETCH(QStringList, options);
    QVERIFY(startFloor(options));
    FrameClient a(port);
    QVERIFY(a.waitConnected());
    QCOMPARE(a.next(), frame('w', "Welcome to the Quellmark floor relay"));
    QCOMPARE(a.next(), frame('u', "(unnamed) (127.0.0.1)\r\n"));
    QCOMPARE(a.next(), frame('g', "1Looking for new game host"));
    QCOMPARE(a.next(), frame('s', ""));

    FrameClient b(port);
    QVERIFY(b.waitConnected());
    b.skipGreeting();

    // A name split over two writes; the list goes to everybody, in connection order. The floor
    // has read the first part once it has relayed a line b sent after it (its wait reports
    // every ready socket), so the second part arrives in a read of its own.
    const QByteArray name = frame('n', "Al");
    a.send(name.left(3));
    b.send(frame('m', "between"));
    QCOMPARE(a.next(), frame('m', "(unnamed):between"));
    QCOMPARE(b.next(), frame('m', "(unnamed):between"));
    a.send(name.mid(3));
    const QByteArray both = frame('u', "Al (127.0.0.1)\r\n(unnamed) (127.0.0.1)\r\n");
    QCOMPARE(a.next(), both);
    QCOMPARE(b.next(), both);

    // An overlong unit is dropped whole; the chat after it is relayed to the sender too.
    b.send(QByteArray("\xffm", 2) + QByteArray(1100, 'x') + '\0' + frame('m', "hi \xff") + frame('x', "ignored"));
    QCOMPARE(a.next(), frame('m', "(unnamed):hi \xff"));
    QCOMPARE(b.next(), frame('m', "(unnamed):hi \xff"));
    // Garbage without a zero byte ends at the next marker.
    b.send("junk" + frame('m', "after junk"));
    QCOMPARE(a.next(), frame('m', "(unnamed):after junk"));
    QCOMPARE(b.next(), frame('m', "(unnamed):after junk"));

    // A relayed line longer than a frame is cut to the limit.
    a.send(frame('m', QByteArray(1021, 'y')));
    QCOMPARE(b.next(), frame('m', "Al:" + QByteArray(1018, 'y')));
    QCOMPARE(a.next().size(), 1024);

    a.socket.disconnectFromHost();
    QCOMPARE(b.next(), frame('u', "(unnamed) (127.0.0.1)\r\n"));
}

void TestBenchTools::loadCountsEveryDelivery_data()
{
    floorFollowsTheProtocol_data();
}

void TestBenchTools::loadCountsEveryDelivery()
{
    QFETCH(QStringList, options);
    QVERIFY(startFloor(options));
    QProcess load;
    load.start(QStringLiteral(LOAD_PATH),
               {"--port", QString::number(port), "--players", "12", "--senders", "3", "--rate", "200", "--seconds",
                "0.5", "--phase-timeout", "5", "--drain-seconds", "2", "--pid", QString::number(floor.processId())});
    QVERIFY(load.waitForFinished(30000));
    QCOMPARE(load.exitStatus(), QProcess::NormalExit);
    const Figures result = figuresOf(load.readAllStandardOutput());
    QCOMPARE(load.exitCode(), 0);

    QCOMPARE(result.value("greeted"), QByteArray("12"));
    QCOMPARE(result.value("settled"), QByteArray("12"));
    QCOMPARE(result.value("lists_per_player_min"), QByteArray("12"));  // one list per name
    const qint64 sent = result.value("lines_sent").toLongLong();
    QVERIFY(sent > 0);
    QCOMPARE(result.value("deliveries_expected").toLongLong(), sent * 12);
    QCOMPARE(result.value("deliveries_received").toLongLong(), sent * 12);
    for (const char *zero : {"deliveries_lost", "deliveries_repeated", "order_violations", "malformed", "stalled",
                             "players_dropped", "connect_failures"})
        QCOMPARE(result.value(zero), QByteArray("0"));
    // The figures that exist only when everything arrived and the server could be watched.
    for (const char *positive : {"connect_and_name_per_s", "deliveries_per_s", "rss_idle_kib"})
        QVERIFY2(result.value(positive).toDouble() > 0, positive);
    QVERIFY(result.contains("cpu_ms_per_1k_deliveries"));

    // With the floor gone, a run ends with a report of what failed instead of waiting.
    floor.kill();
    QVERIFY(floor.waitForFinished(WaitMs));
    load.start(QStringLiteral(LOAD_PATH),
               {"--port", QString::number(port), "--players", "3", "--senders", "1", "--rate", "10", "--seconds", "0.2",
                "--phase-timeout", "2"});
    QVERIFY(load.waitForFinished(30000));
    QCOMPARE(load.exitCode(), 1);
    const QByteArray out = load.readAllStandardOutput();
    QVERIFY2(out.contains("greeted=0\n") && out.contains("connect_failures=3\n"), out.constData());
}

// The adversarial scenarios against the floor, which relays everything: nothing may be counted
// lost or pending, and each scenario reports its own figures.
void TestBenchTools::loadAttacksAreCounted_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<Figures>("expected");
    QTest::newRow("name storm") << QStringList{"--storm", "40", "--players", "12"}
                                << Figures{{"storm_names", "40"},
                                           {"final_lost", "0"},
                                           {"final_wrong_name", "0"},
                                           {"storm_lists_min", "40"}};
    QTest::newRow("chat flood") << QStringList{"--flood", "0.5", "--players", "8"}
                                << Figures{{"lines_lost", "0"},
                                           {"flood_deliveries_lost", "0"},
                                           {"flood_order_violations", "0"},
                                           {"flood_lines_pending", "0"}};
}

void TestBenchTools::loadAttacksAreCounted()
{
    QFETCH(QStringList, arguments);
    QFETCH(Figures, expected);
    // The floor has no flow control: a flood at full speed can put a reader far behind, which
    // must not end it here.
    QVERIFY(startFloor({"--max-behind", "1024"}));
    QProcess load;
    load.start(QStringLiteral(LOAD_PATH),
               arguments
                   + QStringList{"--port", QString::number(port), "--probe-ms", "5", "--phase-timeout", "10",
                                 "--drain-seconds", "2"});
    QVERIFY(load.waitForFinished(60000));
    const QByteArray output = load.readAllStandardOutput();
    const Figures result = figuresOf(output);
    QVERIFY2(load.exitStatus() == QProcess::NormalExit && load.exitCode() == 0, output.constData());

    QCOMPARE(result.value("players"), arguments.at(3).toLatin1());
    QCOMPARE(result.value("settled"), arguments.at(3).toLatin1());
    for (auto it = expected.cbegin(); it != expected.cend(); ++it)
        QCOMPARE(result.value(it.key()), it.value());
    for (const char *zero : {"players_dropped", "probe_lost", "probe_deliveries_lost", "malformed", "connect_failures"})
        QCOMPARE(result.value(zero), QByteArray("0"));
    QCOMPARE(result.value("complete"), QByteArray("1"));
    QVERIFY(result.value("probe_lines").toInt() >= 1);
    QVERIFY(result.contains("probe_rtt_p99_us"));
    if (result.contains("flood_lines_written")) {
        QVERIFY(result.value("flood_lines_written").toLongLong() > 0);
        QCOMPARE(result.value("flood_lines_complete"), result.value("flood_lines_written"));
    }
}

QTEST_GUILESS_MAIN(TestBenchTools)
#include "tst_bench_tools.moc"
