// SPDX-License-Identifier: GPL-3.0-or-later
// The flow control's rules through time: a record driven by a script of steps (output queued,
// acknowledgements, time passing) and what the policy says at each point. No sockets, no sleep.
#include <QtTest>

#include <vector>

#include "FlowPolicy.h"
#include "InputBudget.h"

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

namespace {

// A player as a tick sees it: whether a turn waits for it, whether it is light, what its turn
// costs and whether it wants another one after it.
struct TickPlayer
{
    bool queued;
    bool light;
    std::size_t cost;
    bool again = false;
};
using TickPlayers = QList<TickPlayer>;
using Order = QList<int>;

}  // namespace

Q_DECLARE_METATYPE(TickPlayers)
Q_DECLARE_METATYPE(TurnEnd::Action)

class TestFlowPolicy : public QObject
{
    Q_OBJECT
private slots:
    void readerThroughTime_data();
    void readerThroughTime();
    void charges_data();
    void charges();
    void behindQueuesGrowAndCollapse();
    void sendersThroughTime_data();
    void sendersThroughTime();
    void admission_data();
    void admission();
    void floodEpisode_data();
    void floodEpisode();
    void lightPlayers();
    void turnGoesOn_data();
    void turnGoesOn();
    void turnEnds_data();
    void turnEnds();
    void tickTurns_data();
    void tickTurns();
    void passesTicksAndFlushes();
    void roomForNewcomers_data();
    void roomForNewcomers();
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

void TestFlowPolicy::charges_data()
{
    QTest::addColumn<qulonglong>("appended");  // bytes of output in all
    QTest::addColumn<qulonglong>("behindGrowth");  // of them, what grew queues that were behind
    QTest::addColumn<bool>("floorLine");  // a chat line within the player's floor, or a first name
    QTest::addColumn<double>("charged");
    QTest::newRow("a name to readers that keep up: its output") << 100000ull << 0ull << false << 100000.0;
    QTest::newRow("a line within the floor to readers that keep up: nothing") << 100000ull << 0ull << true << 0.0;
    QTest::newRow("a line past the floor: its output") << 100000ull << 0ull << false << 100000.0;
    QTest::newRow("a newcomer's first name at ten thousand players: nothing") << 10000000ull << 0ull << true << 0.0;
    QTest::newRow("within the floor, some readers behind: four times what it adds there")
        << 100000ull << 30000ull << true << 120000.0;
    QTest::newRow("past the floor, some readers behind: the rest once, the backlog four times")
        << 100000ull << 30000ull << false << 190000.0;
    QTest::newRow("everybody behind") << 50000ull << 50000ull << false << 200000.0;
}

void TestFlowPolicy::charges()
{
    QFETCH(qulonglong, appended);
    QFETCH(qulonglong, behindGrowth);
    QFETCH(bool, floorLine);
    QFETCH(double, charged);
    QCOMPARE(FlowPolicy().charge(std::size_t(appended), std::size_t(behindGrowth), floorLine), charged);
}

void TestFlowPolicy::behindQueuesGrowAndCollapse()
{
    // What a frame adds to a reader's queue counts as backlog only while the reader is behind;
    // a list that replaces the one still waiting adds nothing there.
    const FlowPolicy policy;
    QVERIFY(!policy.isBehind(64 * KiB));
    QVERIFY(policy.isBehind(64 * KiB + 1));
    QCOMPARE(policy.behindGrowth(false, 500, 0), std::size_t(0));
    QCOMPARE(policy.behindGrowth(true, 500, 0), std::size_t(500));
    QCOMPARE(policy.behindGrowth(true, 1000, 900), std::size_t(100));
    QCOMPARE(policy.behindGrowth(true, 900, 1000), std::size_t(0));
    QVERIFY(policy.collapses(FlowRecord{true}));
    QVERIFY(!policy.collapses(FlowRecord{}));
}

void TestFlowPolicy::sendersThroughTime_data()
{
    QTest::addColumn<double>("perSecond");  // frames the sender sends a second, evenly
    QTest::addColumn<bool>("lines");  // chat lines (else names)
    QTest::addColumn<int>("frameBytes");  // each frame as the readers get it
    QTest::addColumn<int>("keptUp");  // readers that keep up
    QTest::addColumn<int>("behind");  // readers behind, whose queues a line grows and a list does not
    QTest::addColumn<bool>("slowed");  // within the minute
    QTest::addColumn<bool>("flooded");

    // Ordinary chat costs its sender the same whoever else connected.
    QTest::newRow("50 lines a second at 10 000 players") << 50.0 << true << 40 << 10000 << 0 << false << false;
    QTest::newRow("50 lines a second at 10 000 players, 100 of them behind")
        << 50.0 << true << 40 << 9900 << 100 << false << false;
    QTest::newRow("a probe's 50 short lines a second, 300 readers behind a narrow link")
        << 50.0 << true << 12 << 104 << 300 << false << false;
    // Who fills the narrow link pays for it, and is ended if it keeps it up.
    QTest::newRow("15 lines of 500 bytes a second, 300 readers behind a narrow link")
        << 15.0 << true << 500 << 104 << 300 << true << true;
    QTest::newRow("the same lines while those readers keep up") << 15.0 << true << 500 << 404 << 0 << false << false;
    // Past the floor, lines and names cost their output.
    QTest::newRow("a flood of 2000 lines a second at 200 players") << 2000.0 << true << 40 << 200 << 0 << true << true;
    QTest::newRow("a storm of 100 names a second at 1000 players, lists collapsing")
        << 100.0 << false << 1024 << 0 << 1000 << true << true;
    QTest::newRow("a player naming itself once a second at 1000 players")
        << 1.0 << false << 1024 << 1000 << 0 << false << false;
}

void TestFlowPolicy::sendersThroughTime()
{
    // The sender's frames arrive evenly for a minute; each is handled once its budget has room,
    // the way the relay reads a player, and the policy says when it is slowed and ended.
    QFETCH(double, perSecond);
    QFETCH(bool, lines);
    QFETCH(int, frameBytes);
    QFETCH(int, keptUp);
    QFETCH(int, behind);
    QFETCH(bool, slowed);
    QFETCH(bool, flooded);
    const FlowPolicy policy;
    const RelayLimits &limits = policy.limits();
    InputBudget budget(limits.inputBytesPerSecond, limits.inputBurstBytes, 0, limits.inputFirstBurstBytes,
                       limits.floorLinesPerSecond, limits.floorLineBurst);
    FlowRecord record;
    const std::size_t inputBytes = std::size_t(frameBytes) / 2;  // what the sender wrote of it
    const std::size_t output = std::size_t(frameBytes) * std::size_t(keptUp + behind);
    const std::size_t growth = lines ? std::size_t(frameBytes) * std::size_t(behind) : 0;
    bool wasSlowed = false;
    bool wasFlooded = false;
    std::int64_t sent = 0;
    std::size_t pending = 0;
    for (std::int64_t now = 0; now <= 60000 && !wasFlooded; ++now) {
        for (; double(sent) * 1000.0 / perSecond <= double(now); ++sent)
            ++pending;
        while (pending > 0 && budget.available(now)) {
            const bool floorLine = lines && budget.takeLine(now);
            const double charged = policy.charge(output, growth, floorLine);
            budget.spend(charged, now);
            policy.frameHandled(record, inputBytes, double(output), charged);
            --pending;
        }
        if (pending == 0) {
            policy.caughtUp(record, now);
            continue;
        }
        policy.slowed(record, now);
        wasSlowed = true;
        wasFlooded = policy.flooded(record, pending * inputBytes, budget.ratePerSecond(), now);
    }
    QCOMPARE(wasSlowed, slowed);
    QCOMPARE(wasFlooded, flooded);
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
            policy.frameHandled(record, 10, c.costs[i], c.costs[i]);
            QVERIFY2(policy.light(record) == c.light[i], qPrintable(QString("%1, frame %2").arg(c.what).arg(i)));
        }
    }
}

void TestFlowPolicy::turnGoesOn_data()
{
    QTest::addColumn<int>("frames");
    QTest::addColumn<qulonglong>("output");
    QTest::addColumn<bool>("ending");
    QTest::addColumn<bool>("budget");
    QTest::addColumn<bool>("goesOn");
    QTest::newRow("a few chat lines") << 3 << 3000ull << false << true << true;
    QTest::newRow("63 frames: one more") << 63 << 3000ull << false << true << true;
    QTest::newRow("64 frames: the turn is over") << 64 << 3000ull << false << true << false;
    QTest::newRow("output just under the turn's share") << 1 << 512 * 1024ull - 1 << false << true << true;
    QTest::newRow("one name at a thousand players fills a turn") << 1 << 1024 * 1024ull << false << true << false;
    QTest::newRow("budget spent") << 1 << 100ull << false << false << false;
    QTest::newRow("the player is on its way out") << 1 << 100ull << true << true << false;
}

void TestFlowPolicy::turnGoesOn()
{
    QFETCH(int, frames);
    QFETCH(qulonglong, output);
    QFETCH(bool, ending);
    QFETCH(bool, budget);
    QFETCH(bool, goesOn);
    Turn turn;
    turn.frames = frames;
    turn.output = std::size_t(output);
    QCOMPARE(FlowPolicy().turnGoesOn(turn, ending, budget), goesOn);
}

void TestFlowPolicy::turnEnds_data()
{
    QTest::addColumn<bool>("open");  // the turn stopped by itself (nothing more) or was cut short
    QTest::addColumn<bool>("drained");
    QTest::addColumn<std::int64_t>("waitMs");  // until the budget is available again
    QTest::addColumn<qulonglong>("pending");  // sent and not handled yet
    QTest::addColumn<bool>("inputLeft");
    QTest::addColumn<std::int64_t>("slowedBeforeMs");  // -1: not slowed before
    QTest::addColumn<TurnEnd::Action>("action");
    QTest::addColumn<std::int64_t>("resumeAtMs");
    QTest::addColumn<bool>("slowedBegins");
    using A = TurnEnd::Action;
    const std::int64_t none = -1;
    // The turn ends at 100 000 ms.
    QTest::newRow("read to the end") << true << true << std::int64_t(0) << 0ull << false << none << A::None
                                     << std::int64_t(0) << false;
    QTest::newRow("the rest waits in the system: the next pass reads it")
        << true << false << std::int64_t(0) << 0ull << false << none << A::None << std::int64_t(0) << false;
    QTest::newRow("its last frame spent the budget, nothing waits: paused, not slowed")
        << false << false << std::int64_t(40) << 0ull << false << none << A::Pause << std::int64_t(100040) << false;
    QTest::newRow("budget spent with more waiting: slowed, logged once")
        << false << false << std::int64_t(40) << 5000ull << false << none << A::Pause << std::int64_t(100040) << true;
    QTest::newRow("slowed for 20 s already: not logged again")
        << false << false << std::int64_t(40) << 5000ull << false << std::int64_t(80000) << A::Pause
        << std::int64_t(100040) << false;
    QTest::newRow("slowed for 31 s: a flooder") << false << false << std::int64_t(40) << 5000ull << false
                                                << std::int64_t(69000) << A::Flooded << std::int64_t(0) << false;
    QTest::newRow("turn cut short with input left: another turn at the tick")
        << false << false << std::int64_t(0) << 0ull << true << none << A::QueueTurn << std::int64_t(0) << false;
    QTest::newRow("turn cut short, the rest in the system: the next pass reads it")
        << false << false << std::int64_t(0) << 0ull << false << none << A::None << std::int64_t(0) << false;
}

void TestFlowPolicy::turnEnds()
{
    QFETCH(bool, open);
    QFETCH(bool, drained);
    QFETCH(std::int64_t, waitMs);
    QFETCH(qulonglong, pending);
    QFETCH(bool, inputLeft);
    QFETCH(std::int64_t, slowedBeforeMs);
    QFETCH(TurnEnd::Action, action);
    QFETCH(std::int64_t, resumeAtMs);
    QFETCH(bool, slowedBegins);
    const FlowPolicy policy;
    const std::int64_t now = 100000;
    FlowRecord record;
    record.inputBytes = 1000;
    record.outputCost = 1000;  // a byte of output per byte sent: 5000 bytes waiting are nothing
    if (slowedBeforeMs >= 0)
        QVERIFY(policy.slowed(record, slowedBeforeMs));
    Turn turn;
    turn.open = open;
    turn.drained = drained;
    const TurnEnd end = policy.afterTurn(record, turn, waitMs, std::size_t(pending), 4.0 * 1024 * 1024, inputLeft, now);
    QCOMPARE(end.action, action);
    if (action == TurnEnd::Action::Pause)
        QCOMPARE(end.resumeAtMs, resumeAtMs);
    QCOMPARE(end.slowedBegins, slowedBegins);
    // A paused player is read again once its own time has come: nobody else decides it.
    if (action == TurnEnd::Action::Pause) {
        record.resumeAtMs = end.resumeAtMs;
        QVERIFY(!policy.resumes(record, now));
        QVERIFY(!policy.resumes(record, end.resumeAtMs - 1));
        QVERIFY(policy.resumes(record, end.resumeAtMs));
    }
}

void TestFlowPolicy::tickTurns_data()
{
    QTest::addColumn<TickPlayers>("players");
    QTest::addColumn<int>("cursor");
    QTest::addColumn<Order>("order");  // whose turns the tick takes, in order
    QTest::addColumn<int>("nextCursor");
    QTest::addColumn<bool>("turnsLeft");
    // The pass share is 100 bytes, the light players' round at most half of it.
    QTest::newRow("nobody waits") << TickPlayers{{false, true, 10}, {false, false, 10}} << 0 << Order{} << 1 << false;
    QTest::newRow("light players first, then the others in turn")
        << TickPlayers{{true, false, 30}, {true, true, 5}, {true, false, 30}, {true, true, 5}} << 0
        << Order{1, 3, 0, 2} << 1 << false;
    QTest::newRow("the round begins at the cursor")
        << TickPlayers{{true, false, 10}, {true, false, 10}, {true, false, 10}} << 1 << Order{1, 2, 0} << 2 << false;
    QTest::newRow("light round stops at half the share, the rest come in turn")
        << TickPlayers{{true, false, 10}, {true, true, 30}, {true, true, 30}, {true, true, 30}} << 0
        << Order{1, 2, 0, 3} << 1 << false;
    QTest::newRow("share spent: the next tick begins with the first left out")
        << TickPlayers{{true, false, 60}, {true, false, 60}, {true, false, 60}} << 0 << Order{0, 1} << 2 << true;
    QTest::newRow("a player that wants another turn keeps the ticks coming")
        << TickPlayers{{true, false, 10, true}, {false, false, 10}} << 0 << Order{0} << 1 << true;
}

void TestFlowPolicy::tickTurns()
{
    QFETCH(TickPlayers, players);
    QFETCH(int, cursor);
    QFETCH(Order, order);
    QFETCH(int, nextCursor);
    QFETCH(bool, turnsLeft);
    RelayLimits limits;
    limits.passOutputBytes = 100;
    limits.lightShare = 0.5;
    const FlowPolicy policy(limits);
    Order taken;
    const TickTurns turns = policy.takeTickTurns(
        std::size_t(players.size()), std::size_t(cursor),
        [&](std::size_t at) { return players[qsizetype(at)].queued; },
        [&](std::size_t at) { return players[qsizetype(at)].light; },
        [&](std::size_t at) {
            TickPlayer &player = players[qsizetype(at)];
            player.queued = player.again;
            taken << int(at);
            return std::make_pair(player.cost, player.again);
        });
    QCOMPARE(taken.mid(0, order.size()), order);
    QCOMPARE(int(turns.nextCursor % std::size_t(players.size())), nextCursor);
    QCOMPARE(turns.turnsLeft, turnsLeft);
}

void TestFlowPolicy::passesTicksAndFlushes()
{
    const FlowPolicy policy;
    // A pass reads sockets until their frames have caused 16 MiB.
    QVERIFY(policy.passHasRoom(16 * 1024 * 1024 - 1));
    QVERIFY(!policy.passHasRoom(16 * 1024 * 1024));
    // The next tick: at once while turns wait, soon while somebody is paused, else seldom.
    QCOMPARE(policy.nextTickMs(true, true), 0);
    QCOMPARE(policy.nextTickMs(false, true), 10);
    QCOMPARE(policy.nextTickMs(false, false), 250);
    // How far the readers got is looked at once per idle tick, however often ticks come.
    QVERIFY(!policy.looksAtReaders(1000, 1249));
    QVERIFY(policy.looksAtReaders(1000, 1250));
    // A queue is written early once it holds 32 KiB.
    QVERIFY(!policy.flushesEarly(32 * 1024 - 1));
    QVERIFY(policy.flushesEarly(32 * 1024));
}

void TestFlowPolicy::roomForNewcomers_data()
{
    QTest::addColumn<bool>("sentFrame");
    QTest::addColumn<std::int64_t>("acceptedMs");
    QTest::addColumn<bool>("ended");  // at 10 000 ms, to make room
    QTest::newRow("silent for ten seconds") << false << std::int64_t(0) << true;
    QTest::newRow("silent for exactly its grace") << false << std::int64_t(9000) << true;
    QTest::newRow("accepted just now, its name not read yet") << false << std::int64_t(9500) << false;
    QTest::newRow("takes part") << true << std::int64_t(0) << false;
}

void TestFlowPolicy::roomForNewcomers()
{
    QFETCH(bool, sentFrame);
    QFETCH(std::int64_t, acceptedMs);
    QFETCH(bool, ended);
    const FlowPolicy policy;
    QCOMPARE(policy.makesRoom(sentFrame, acceptedMs, 10000), ended);
    // The reserve, to be taken again before accepting goes on, and room for 16 newcomers.
    QCOMPARE(policy.roomToMake(), std::size_t(32));
    // Logged the first time, and again only after a minute without running out.
    QVERIFY(policy.warnsOfDescriptors(-1, 0));
    QVERIFY(!policy.warnsOfDescriptors(0, 60000));
    QVERIFY(policy.warnsOfDescriptors(0, 60001));
}

QTEST_GUILESS_MAIN(TestFlowPolicy)
#include "tst_flowpolicy.moc"
