// SPDX-License-Identifier: GPL-3.0-or-later
// The flow control's rules through time: a record driven by a script of steps (output queued,
// acknowledgements, time passing) and what the policy says at each point. No sockets, no sleep.
#include <QtTest>

#include <vector>

#include "FlowPolicy.h"

using namespace quellmark;

namespace {

constexpr std::size_t KiB = 1024;

// One step of a script: at atMs, the queue holds queued bytes and the peer has acknowledged
// acked bytes in all (-1: nothing new heard); then the policy's verdict.
struct Step
{
    std::int64_t atMs;
    std::size_t queued;
    long long acked;
    FlowVerdict expected;
    bool windowOpen = false;  // the peer advertises room to receive
};
using Script = QList<Step>;

}  // namespace

Q_DECLARE_METATYPE(Script)

class TestFlowPolicy : public QObject
{
    Q_OBJECT
private slots:
    void readerThroughTime_data();
    void readerThroughTime();
    void sendersWait_data();
    void sendersWait();
    void holdingEndsWithProgress();
    void admission_data();
    void admission();
    void floodEpisode_data();
    void floodEpisode();
    void lightPlayers();
};

void TestFlowPolicy::readerThroughTime_data()
{
    QTest::addColumn<Script>("script");
    using V = FlowVerdict;
    // Output begins to wait at 0 ms in each script.
    QTest::newRow("no acknowledgement for 10 s: kept up to it, ended past it") << Script{
        {5000, 100 * KiB, -1, V::Keep}, {10000, 100 * KiB, -1, V::Keep}, {10001, 100 * KiB, -1, V::StoppedReading}};
    QTest::newRow("a slow reader acknowledging every 9 s is kept for a minute") << Script{
        {9000, 200 * KiB, 1000, V::Keep},  {18000, 300 * KiB, 2000, V::Keep}, {27000, 300 * KiB, 3000, V::Keep},
        {36000, 300 * KiB, 4000, V::Keep}, {45000, 300 * KiB, 5000, V::Keep}, {54000, 300 * KiB, 6000, V::Keep},
        {63000, 300 * KiB, 7000, V::Keep}};
    QTest::newRow("an acknowledgement of nothing new is no progress") << Script{
        {4000, 100 * KiB, 500, V::Keep}, {9000, 100 * KiB, 500, V::Keep}, {14001, 100 * KiB, 500, V::StoppedReading}};
    QTest::newRow("past its own bound: ended at once, acknowledging or not")
        << Script{{10, 1024 * KiB, 1, V::Keep}, {20, 1024 * KiB + 1, 2, V::StoppedReading}};
    QTest::newRow("held up by the network, window open: kept past 10 s")
        << Script{{10001, 100 * KiB, -1, V::Keep, true}, {60000, 100 * KiB, -1, V::Keep, true}};
    QTest::newRow("held up by the network, then the window shuts: ended")
        << Script{{10001, 100 * KiB, -1, V::Keep, true}, {12000, 100 * KiB, -1, V::StoppedReading, false}};
    QTest::newRow("window open but past its own bound: ended")
        << Script{{100, 1024 * KiB + 1, -1, V::StoppedReading, true}};
    QTest::newRow("nothing waiting: never ended, however long")
        << Script{{60000, 0, -1, V::Keep}, {600000, 0, -1, V::Keep}};
}

void TestFlowPolicy::readerThroughTime()
{
    QFETCH(Script, script);
    const FlowPolicy policy;
    FlowRecord record;
    policy.outputBegins(record, 0);
    for (const Step &step : script) {
        if (step.acked >= 0)
            policy.acknowledged(record, std::uint64_t(step.acked), step.atMs);
        QCOMPARE(int(policy.check(record, step.queued, step.atMs, step.windowOpen)), int(step.expected));
    }
}

void TestFlowPolicy::sendersWait_data()
{
    QTest::addColumn<int>("holders");
    QTest::addColumn<int>("readers");
    QTest::addColumn<bool>("wait");
    QTest::newRow("one slow reader of two holds nobody") << 1 << 2 << false;
    QTest::newRow("one slow reader of 200") << 1 << 200 << false;
    QTest::newRow("a handful of 200") << 10 << 200 << false;
    QTest::newRow("just under a quarter") << 49 << 200 << false;
    QTest::newRow("a quarter: the link is the limit") << 50 << 200 << true;
    QTest::newRow("every reader of a shaped link") << 31 << 31 << true;
    QTest::newRow("two of four") << 2 << 4 << true;
    QTest::newRow("two of nine") << 2 << 9 << false;
}

void TestFlowPolicy::sendersWait()
{
    QFETCH(int, holders);
    QFETCH(int, readers);
    QFETCH(bool, wait);
    QCOMPARE(FlowPolicy().sendersWait(holders, std::size_t(readers)), wait);
}

void TestFlowPolicy::holdingEndsWithProgress()
{
    // A reader behind holds while it still takes output, and stops holding half a second after
    // its last acknowledgement: a reader that stopped never holds the others for long. One whose
    // window is shut does not read at all, and never holds.
    const FlowPolicy policy;
    FlowRecord record;
    policy.outputBegins(record, 0);
    QVERIFY(!policy.holds(record, 200 * KiB, 0));  // window not seen open yet
    record.windowOpen = true;
    QVERIFY(!policy.holds(record, 64 * KiB, 0));  // at the mark: not behind yet
    QVERIFY(policy.holds(record, 64 * KiB + 1, 0));
    policy.acknowledged(record, 10, 800);
    QVERIFY(policy.holds(record, 200 * KiB, 1300));
    QVERIFY(!policy.holds(record, 200 * KiB, 1301));
    policy.acknowledged(record, 20, 5000);
    QVERIFY(policy.holds(record, 200 * KiB, 5000));
    QVERIFY(!policy.holds(record, 10 * KiB, 5000));
    record.windowOpen = false;
    QVERIFY(!policy.holds(record, 200 * KiB, 5000));
    QVERIFY(policy.collapses(FlowRecord{true}));
    QVERIFY(!policy.collapses(FlowRecord{}));
}

void TestFlowPolicy::admission_data()
{
    QTest::addColumn<qulonglong>("queued");
    QTest::addColumn<qulonglong>("length");
    QTest::addColumn<qulonglong>("total");
    QTest::addColumn<bool>("admitted");
    const qulonglong MiB = 1024 * 1024;
    QTest::newRow("small queue, small total") << 0ull << 1000ull << 0ull << true;
    QTest::newRow("up to its own bound") << MiB - 1000 << 1000ull << MiB << true;
    QTest::newRow("one byte past its own bound") << MiB - 999 << 1000ull << MiB << false;
    QTest::newRow("total full, reader behind: ended") << 100 * 1024ull << 1000ull << 256 * MiB << false;
    QTest::newRow("total full, reader keeping up: served") << 10 * 1024ull << 1000ull << 256 * MiB << true;
    QTest::newRow("total just fits, reader behind") << 100 * 1024ull << 1000ull << 256 * MiB - 1000 << true;
}

void TestFlowPolicy::admission()
{
    QFETCH(qulonglong, queued);
    QFETCH(qulonglong, length);
    QFETCH(qulonglong, total);
    QFETCH(bool, admitted);
    QCOMPARE(FlowPolicy().admits(queued, length, total), admitted);
}

void TestFlowPolicy::floodEpisode_data()
{
    QTest::addColumn<std::int64_t>("slowedAtMs");
    QTest::addColumn<std::int64_t>("nowMs");
    QTest::addColumn<qulonglong>("pendingInput");
    QTest::addColumn<bool>("flooded");
    // Its frames so far cost 200 bytes of output per byte sent (a chat line to 200 players);
    // the budget is 4 MiB/s: one pending byte is 1/20972 s, so 1 MiB pending is about 50 s.
    QTest::newRow("slowed just now, little waiting") << std::int64_t(0) << std::int64_t(0) << 1000ull << false;
    QTest::newRow("slowed 29 s, nothing waiting") << std::int64_t(0) << std::int64_t(29000) << 0ull << false;
    QTest::newRow("slowed 30.1 s, nothing waiting") << std::int64_t(0) << std::int64_t(30100) << 0ull << true;
    QTest::newRow("slowed 10 s, 25 s more waiting") << std::int64_t(0) << std::int64_t(10000) << 524288ull << true;
    QTest::newRow("slowed 10 s, 12 s more waiting") << std::int64_t(0) << std::int64_t(10000) << 262144ull << false;
    QTest::newRow("just slowed, a megabyte waiting") << std::int64_t(5000) << std::int64_t(5000) << 1048576ull << true;
}

void TestFlowPolicy::floodEpisode()
{
    QFETCH(std::int64_t, slowedAtMs);
    QFETCH(std::int64_t, nowMs);
    QFETCH(qulonglong, pendingInput);
    QFETCH(bool, flooded);
    const FlowPolicy policy;
    const double rate = 4.0 * 1024 * 1024;
    FlowRecord record;
    record.inputBytes = 1000;
    record.outputCost = 200000;
    QVERIFY(!policy.flooded(record, std::size_t(pendingInput), rate, nowMs));  // not slowed: never
    QVERIFY(policy.slowed(record, slowedAtMs));
    QVERIFY(!policy.slowed(record, slowedAtMs + 1));  // one episode, logged once
    QCOMPARE(policy.flooded(record, std::size_t(pendingInput), rate, nowMs), flooded);
    QVERIFY(!policy.flooded(record, std::size_t(pendingInput), 0, nowMs));  // no budget: never

    // Read to the end, then slowed again within the quiet time (a flooder whose burst was
    // drained before its next write): the same episode, not logged again.
    policy.caughtUp(record, slowedAtMs + 2);
    QVERIFY(!policy.slowed(record, slowedAtMs + 1000));
    QCOMPARE(policy.flooded(record, std::size_t(pendingInput), rate, nowMs), flooded);

    // Read to the end and quiet for longer: over, and the next slowing begins a new one.
    const std::int64_t caughtUpAt = nowMs;
    policy.caughtUp(record, caughtUpAt);
    policy.caughtUp(record, caughtUpAt + 1500);  // still caught up: counts from the first time
    QVERIFY(!policy.flooded(record, std::size_t(pendingInput), rate, caughtUpAt + policy.limits().quietMs + 1));
    QVERIFY(policy.slowed(record, caughtUpAt + policy.limits().quietMs + 1));
    QVERIFY(!policy.flooded(record, 0, rate, caughtUpAt + policy.limits().quietMs + 2));
}

void TestFlowPolicy::lightPlayers()
{
    // What the frames of a player cost, in order, and whether it is light after each.
    struct Case
    {
        const char *what;
        std::vector<double> costs;
        std::vector<bool> light;
    };
    const double chat = 50 * 1024;  // a line to a thousand players
    const double name = 1024 * 1024;  // a list to a thousand players
    const std::vector<Case> cases{
        {"a newcomer is not light", {}, {}},
        {"chatting", {chat, chat}, {true, true}},
        {"naming first, then chatting for a few lines", {name, chat, chat, chat, chat, chat, chat},
         {false, false, false, false, false, false, true}},
        {"chatting, then a storm of names", {chat, chat, name, name}, {true, true, false, false}},
        {"exactly the limit", {256 * 1024}, {true}},
    };
    const FlowPolicy policy;
    for (const Case &c : cases) {
        FlowRecord record;
        QVERIFY2(!policy.light(record), c.what);
        for (std::size_t i = 0; i < c.costs.size(); ++i) {
            policy.frameHandled(record, 10, c.costs[i]);
            QVERIFY2(policy.light(record) == c.light[i], qPrintable(QString("%1, frame %2").arg(c.what).arg(i)));
        }
    }
}

QTEST_GUILESS_MAIN(TestFlowPolicy)
#include "tst_flowpolicy.moc"
