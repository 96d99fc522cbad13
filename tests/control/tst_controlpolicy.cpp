// SPDX-License-Identifier: GPL-3.0-or-later
// The control socket's decisions as tables: who finds a place, who is idle, how far a turn goes,
// and which refusals are logged one by one and which as a count, through time.
#include <QtTest>

#include "ControlPolicy.h"
#include "ControlRefusals.h"

using namespace quellmark;

namespace {

// One refusal of a peer at a time, and whether it is logged at once.
struct Refusal
{
    std::int64_t atMs;
    ControlRefusals::Peer peer;
    bool logged;
};
using Refusals = QList<Refusal>;
// A look at the windows that ended: at atMs, the peers and counts it reports.
struct Look
{
    std::int64_t atMs;
    QList<QPair<ControlRefusals::Peer, int>> counts;
};
using Looks = QList<Look>;

}  // namespace

Q_DECLARE_METATYPE(Refusals)
Q_DECLARE_METATYPE(Looks)

class TestControlPolicy : public QObject
{
    Q_OBJECT
private slots:
    void places_data();
    void places();
    void idleAndTurns();
    void refusalsThroughTime_data();
    void refusalsThroughTime();
};

void TestControlPolicy::places_data()
{
    QTest::addColumn<int>("connected");
    QTest::addColumn<bool>("privileged");
    QTest::addColumn<bool>("admitted");
    QTest::newRow("a member, room left") << 63 << false << true;
    QTest::newRow("a member, every place taken") << 64 << false << false;
    QTest::newRow("root or the server's user: a kept place") << 64 << true << true;
    QTest::newRow("root, the last kept place") << 67 << true << true;
    QTest::newRow("root, the kept places taken too") << 68 << true << false;
}

void TestControlPolicy::places()
{
    QFETCH(int, connected);
    QFETCH(bool, privileged);
    QFETCH(bool, admitted);
    QCOMPARE(ControlPolicy().admits(std::size_t(connected), privileged), admitted);
}

void TestControlPolicy::idleAndTurns()
{
    const ControlPolicy policy;
    // Idle after a minute without a byte either way; a follower never.
    QVERIFY(!policy.idle(1000, 60999, false));
    QVERIFY(policy.idle(1000, 61000, false));
    QVERIFY(!policy.idle(1000, 600000, true));
    // A turn goes on until it made 256 KiB of replies or formatted 1000 rows.
    QVERIFY(policy.turnHasRoom(ControlTurn{256 * 1024 - 1, 999}));
    QVERIFY(!policy.turnHasRoom(ControlTurn{256 * 1024, 0}));
    QVERIFY(!policy.turnHasRoom(ControlTurn{0, 1000}));
    // A client's next request waits while 256 KiB of its replies wait, or 8 MiB of everybody's.
    QVERIFY(policy.mayProduce(256 * 1024 - 1, 8 * 1024 * 1024 - 1));
    QVERIFY(!policy.mayProduce(256 * 1024, 0));
    QVERIFY(!policy.mayProduce(1, 8 * 1024 * 1024));
    // One that has taken all of its replies goes on, whatever the others hold.
    QVERIFY(policy.mayProduce(0, 100 * 1024 * 1024));
    // Followers: dropped past 1 MiB behind each, the furthest behind past 8 MiB of all.
    QVERIFY(!policy.followerFallsBehind(1024 * 1024));
    QVERIFY(policy.followerFallsBehind(1024 * 1024 + 1));
    QVERIFY(!policy.holdsTooMuch(8 * 1024 * 1024));
    QVERIFY(policy.holdsTooMuch(8 * 1024 * 1024 + 1));
}

void TestControlPolicy::refusalsThroughTime_data()
{
    QTest::addColumn<Refusals>("refusals");
    QTest::addColumn<Looks>("looks");
    // Windows of a second.
    QTest::newRow("one refusal: logged, nothing to count") << Refusals{{0, "1000", true}} << Looks{{1000, {}}};
    QTest::newRow("a burst: the first logged, the rest counted at the window's end")
        << Refusals{{0, "1000", true}, {10, "1000", false}, {20, "1000", false}, {999, "1000", false}}
        << Looks{{999, {}}, {1000, {{"1000", 3}}}};
    QTest::newRow("two users: each logged once, counted apart")
        << Refusals{{0, "1000", true}, {5, "0", true}, {6, "1000", false}, {7, "0", false}, {8, "0", false}}
        << Looks{{1005, {{"1000", 1}, {"0", 2}}}};
    QTest::newRow("knocking on and on: a count line a second")
        << Refusals{{0, "7", true}, {500, "7", false}, {1500, "7", false}, {1600, "7", false}}
        << Looks{{1000, {{"7", 1}}}, {2000, {{"7", 2}}}};
    QTest::newRow("quiet for a window: the next refusal logged at once again")
        << Refusals{{0, "7", true}, {2500, "7", true}} << Looks{{1000, {}}, {3500, {}}};
    QTest::newRow("an unknown peer counts as one")
        << Refusals{{0, ControlRefusals::Unknown, true}, {1, ControlRefusals::Unknown, false}}
        << Looks{{1000, {{ControlRefusals::Unknown, 1}}}};
}

void TestControlPolicy::refusalsThroughTime()
{
    QFETCH(Refusals, refusals);
    QFETCH(Looks, looks);
    ControlRefusals log(1000);
    qsizetype next = 0;
    for (const Look &look : looks) {
        for (; next < refusals.size() && refusals[next].atMs <= look.atMs; ++next) {
            const Refusal &refusal = refusals[next];
            if (refusal.atMs == 2500)  // the look before it settled the quiet window
                QVERIFY(log.due(refusal.atMs).empty());
            QVERIFY2(log.refused(refusal.peer, "user " + refusal.peer, "why", refusal.atMs) == refusal.logged,
                     qPrintable(QString("refusal %1").arg(next)));
        }
        QList<QPair<ControlRefusals::Peer, int>> counts;
        for (const ControlRefusals::Count &count : log.due(look.atMs)) {
            counts << qMakePair(count.peer, int(count.count));
            QCOMPARE(count.reason, std::string("why"));
            QCOMPARE(count.who, "user " + count.peer);
        }
        QCOMPARE(counts, look.counts);
    }
}

QTEST_GUILESS_MAIN(TestControlPolicy)
#include "tst_controlpolicy.moc"
