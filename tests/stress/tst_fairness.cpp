// SPDX-License-Identifier: GPL-3.0-or-later
// One player that floods, or names itself thousands of times, is slowed down; everybody else is
// still served in turn, and nobody who reads loses a line or is dropped. Readers that are behind
// hold no sender, however many they are, and strangers connecting do not slow anybody's chat.
#include <QtTest>

#ifndef Q_OS_WIN
#include <fcntl.h>
#include <sched.h>
#include <unistd.h>
#endif

#include "PlatformCalls.h"

#include "FrameClient.h"
#include "SystemSocket.h"
#include "TeamRelay.h"

using quellmark::RelayEvent;
using quellmark::TeamRelay;

namespace {
constexpr int SettleMs = 60000;

QByteArray chat(const QByteArray &text)
{
    return FrameClient::frame('m', text);
}

// Frames a reader got up to and including the first that equals last.
QList<QByteArray> framesThrough(FrameClient &reader, const QByteArray &last)
{
    QList<QByteArray> frames;
    QDeadlineTimer deadline(SettleMs);
    for (QByteArray frame = reader.next(); !frame.isEmpty() && !deadline.hasExpired(); frame = reader.next()) {
        frames << frame;
        if (frame == last)
            break;
    }
    return frames;
}
}  // namespace

class TestFairness : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void nameStormWaitsItsTurn();
    void chatFloodWaitsItsTurn();
    void shapedLinkDropsNoReader();
    void shapedLinkStormDropsNoReader();
    void narrowLinkHoldsNobody();
    void strangersDoNotSlowChat();

private:
    std::vector<std::unique_ptr<FrameClient>> join(int count);

    std::unique_ptr<TeamRelay> relay;
};

void TestFairness::initTestCase()
{
    quellmark::raiseDescriptorLimit();
}

void TestFairness::init()
{
    relay = std::make_unique<TeamRelay>();
    QVERIFY2(relay->listen(0), qPrintable(relay->startError()));
}

void TestFairness::cleanup()
{
    relay.reset();
}

std::vector<std::unique_ptr<FrameClient>> TestFairness::join(int count)
{
    std::vector<std::unique_ptr<FrameClient>> players;
    for (int i = 0; i < count; ++i)
        players.push_back(std::make_unique<FrameClient>(relay->serverPort()));
    for (auto &player : players)
        player->skipGreeting();
    return players;
}

void TestFairness::nameStormWaitsItsTurn()
{
    // 100 readers; one client sends 300 names and a last line in one write, each name a list to
    // everybody: far more than its budget. A line sent just after by somebody else is relayed
    // long before the storm has been worked off, and every reader gets all of it.
    auto readers = join(100);
    auto storm = std::move(join(1).front());
    auto other = std::move(join(1).front());
    const int names = 300;
    QByteArray burst;
    for (int i = 0; i < names; ++i)
        burst += FrameClient::frame('n', "s" + QByteArray::number(i));
    burst += chat("done");
    storm->send(burst);
    other->send(chat("ping"));

    const QByteArray last = chat("s" + QByteArray::number(names - 1) + ":done");
    for (auto &reader : readers) {
        const QList<QByteArray> frames = framesThrough(*reader, last);
        QCOMPARE(frames.value(frames.size() - 1), last);
        int lists = 0;
        int listsBeforePing = -1;
        for (const QByteArray &frame : frames) {
            if (frame.startsWith(FrameClient::frameStart('u')))
                ++lists;
            else if (frame == chat("(unnamed):ping"))
                listsBeforePing = lists;
        }
        QCOMPARE(lists, names);
        QVERIFY2(listsBeforePing >= 0 && listsBeforePing < names / 2,
                 qPrintable(QString("the line came after %1 of %2 lists").arg(listsBeforePing).arg(names)));
    }
    QCOMPARE(relay->clients().size(), readers.size() + 2);
}

void TestFairness::chatFloodWaitsItsTurn()
{
    // 50 readers; one client writes 5000 lines at once. Another player's line gets its turn
    // within the flood, and every reader gets every line, in order.
    auto readers = join(50);
    auto flooder = std::move(join(1).front());
    auto other = std::move(join(1).front());
    const int lines = 5000;
    QByteArray flood;
    for (int i = 0; i < lines; ++i)
        flood += chat(QByteArray::number(i));
    flooder->send(flood);
    other->send(chat("ping"));

    const QByteArray last = chat("(unnamed):" + QByteArray::number(lines - 1));
    for (auto &reader : readers) {
        const QList<QByteArray> frames = framesThrough(*reader, last);
        int next = 0;
        int linesBeforePing = -1;
        for (const QByteArray &frame : frames) {
            if (frame == chat("(unnamed):ping"))
                linesBeforePing = next;
            else if (frame == chat("(unnamed):" + QByteArray::number(next)))
                ++next;
        }
        QCOMPARE(next, lines);
        QVERIFY2(linesBeforePing >= 0 && linesBeforePing < lines / 2,
                 qPrintable(QString("the line came after %1 of %2 lines").arg(linesBeforePing).arg(lines)));
    }
    QCOMPARE(relay->clients().size(), readers.size() + 2);
}

void TestFairness::shapedLinkDropsNoReader()
{
    // Run by CTest inside a network namespace of its own whose loopback is shaped to 20 Mbit/s.
    if (qEnvironmentVariableIntValue("QUELLMARK_SHAPED_LINK") != 1)
        QSKIP("needs the shaped loopback of tests/stress/shaped-link.sh");

    // 30 readers and a flooder that reads its own echo and writes only what its own system
    // buffer of 64 KB takes: the flood outruns the link many times over.
    auto readers = join(30);
    auto flooder = std::move(join(1).front());
    const qintptr descriptor = flooder->socket.socketDescriptor();
    QVERIFY(platform::setSendBuffer(descriptor, 64 * 1024));

    int sent = 0;
    QByteArray pending;
    QDeadlineTimer flooding(5000);
    while (!flooding.hasExpired()) {
        if (pending.isEmpty())
            pending = chat(QByteArray::number(sent++) + ' ' + QByteArray(60, 'f'));
        const long n = platform::sendNow(descriptor, pending.constData(), pending.size());
        if (n > 0)
            pending.remove(0, n);
        else
            QTest::qWait(2);  // the flooder's own buffer is full: let the relay and the readers run
    }
    while (!pending.isEmpty()) {
        const long n = platform::sendNow(descriptor, pending.constData(), pending.size());
        if (n > 0)
            pending.remove(0, n);
        else
            QTest::qWait(2);
    }
    qInfo("the flooder wrote %d lines", sent);

    const auto line = [](int i) { return chat("(unnamed):" + QByteArray::number(i) + ' ' + QByteArray(60, 'f')); };
    readers.push_back(std::move(flooder));
    for (auto &reader : readers) {
        const QList<QByteArray> frames = framesThrough(*reader, line(sent - 1));
        int next = 0;
        for (const QByteArray &frame : frames)
            if (frame == line(next))
                ++next;
        QCOMPARE(next, sent);
    }
    QCOMPARE(relay->clients().size(), readers.size());
}

void TestFairness::shapedLinkStormDropsNoReader()
{
    // Run by CTest inside a network namespace of its own whose loopback is shaped to 20 Mbit/s:
    // the server's own link is full, and every reader is behind. A storm of names collapses in
    // their queues; nobody waits for them and nobody who reads is dropped.
    if (qEnvironmentVariableIntValue("QUELLMARK_SHAPED_LINK") != 1)
        QSKIP("needs the shaped loopback of tests/stress/shaped-link.sh");
    auto readers = join(100);
    auto storm = std::move(join(1).front());
    auto probe = std::move(join(1).front());
    const int names = 150;
    QByteArray burst;
    for (int i = 0; i < names; ++i)
        burst += FrameClient::frame('n', "s" + QByteArray::number(i) + ' ' + QByteArray(50, 'n'));
    burst += chat("done");
    storm->send(burst);
    probe->send(chat("ping"));
    QCOMPARE(probe->nextStartingWith(FrameClient::frameStart('m')), chat("(unnamed):ping"));

    // Every reader gets the newest list and the last line, and is still there.
    const QByteArray last = chat("s" + QByteArray::number(names - 1) + ' ' + QByteArray(50, 'n') + ":done");
    for (auto &reader : readers) {
        const QList<QByteArray> frames = framesThrough(*reader, last);
        QCOMPARE(frames.value(frames.size() - 1), last);
    }
    QCOMPARE(relay->clients().size(), readers.size() + 2);
}

void TestFairness::narrowLinkHoldsNobody()
{
    // Run by CTest through tests/stress/narrow-link.sh: this process is in a network namespace of
    // its own, and another namespace reaches the relay over a veth pair whose way out of here is
    // shaped to 4 Mbit/s. Sixty readers sit behind that narrow link and read everything that
    // comes (their receive windows stay open), twenty more and a probe on the loopback. A burst
    // of long lines fills the narrow readers' queues: the probe's lines are read and relayed as
    // they come, and the sender goes on, slowed by what it adds to their queues, never held
    // until they have caught up.
#ifdef Q_OS_WIN
    QSKIP("a veth pair to a network namespace with tc is Linux's");
#else
    const QByteArray netns = qgetenv("QUELLMARK_NARROW_NETNS");
    const QByteArray address = qgetenv("QUELLMARK_NARROW_ADDRESS");
    if (netns.isEmpty() || address.isEmpty())
        QSKIP("needs the narrow link of tests/stress/narrow-link.sh");
    // Small system buffers for the players, so that what waits for them waits in the relay's
    // queues within the first seconds (the relay counts only those).
    quellmark::RelayLimits limits;
    limits.sendBufferBytes = 4096;
    relay->setLimits(limits);
    std::vector<std::unique_ptr<platform::RawClient>> narrow;
    {
        // Sockets keep the namespace they were made in: the narrow readers are made over there.
        const int here = ::open("/proc/self/ns/net", O_RDONLY | O_CLOEXEC);
        const int there = ::open(netns.constData(), O_RDONLY | O_CLOEXEC);
        QVERIFY(here >= 0 && there >= 0);
        QCOMPARE(::setns(there, CLONE_NEWNET), 0);
        for (int i = 0; i < 60; ++i)
            narrow.push_back(std::make_unique<platform::RawClient>(relay->serverPort(), 0, address.constData()));
        QCOMPARE(::setns(here, CLONE_NEWNET), 0);
        ::close(here);
        ::close(there);
        for (const auto &reader : narrow)
            QVERIFY(reader->connected);
    }
    auto readers = join(20);
    auto sender = std::move(join(1).front());
    auto probe = std::move(join(1).front());
    QTRY_COMPARE(relay->clients().size(), std::size_t(82));
    const auto readNarrow = [&] {
        for (auto &reader : narrow)
            reader->drainNow();
    };
    const auto behind = [&] {
        int count = 0;
        for (const quellmark::PlayerView &player : relay->players())
            count += player.waitingBytes() > relay->limits().behindBytes ? 1 : 0;
        return count;
    };

    // 300 lines of 500 bytes: 150 KB for each reader, 9 MB over a link of 0.5 MB/s.
    QByteArray lines;
    for (int i = 0; i < 300; ++i)
        lines += chat(QByteArray::number(i) + ' ' + QByteArray(500, 'x'));
    sender->send(lines);
    QVERIFY(QTest::qWaitFor(
        [&] {
            readNarrow();
            return behind() >= 40;
        },
        SettleMs));
    // The probe chats on for three seconds, a line every 50 ms or so: each is read and relayed
    // as it comes, while the narrow readers stay behind.
    for (int i = 0; i < 60; ++i) {
        const QByteArray echo = chat("(unnamed):probe " + QByteArray::number(i));
        probe->send(chat("probe " + QByteArray::number(i)));
        const bool back = QTest::qWaitFor(
            [&] {
                readNarrow();
                return !probe->latest(echo).isEmpty();
            },
            1000);
        QVERIFY2(back,
                 qPrintable(QString("line %1 did not come back while %2 readers were behind").arg(i).arg(behind())));
        QTest::qWait(50);
        readNarrow();
    }
    // The sender is slowed by what it piles up there, never held: the readers that keep up get
    // its last line while the narrow readers are still behind, its lines waiting in their queues.
    const QByteArray lastLine = chat("(unnamed):299 " + QByteArray(500, 'x'));
    int behindAtLast = -1;
    QVERIFY(QTest::qWaitFor(
        [&] {
            readNarrow();
            if (!readers.front()->latest(lastLine).isEmpty())
                behindAtLast = behind();
            return behindAtLast >= 0;
        },
        SettleMs));
    QVERIFY2(behindAtLast >= 50, qPrintable(QString("only %1 readers were still behind").arg(behindAtLast)));
    for (auto &reader : readers)
        QCOMPARE(reader->nextStartingWith(chat("(unnamed):probe 59")), chat("(unnamed):probe 59"));
    QCOMPARE(relay->clients().size(), std::size_t(82));
#endif
}

void TestFairness::strangersDoNotSlowChat()
{
    // 1500 connections that take what they are sent into their receive buffers (they read, as
    // far as the server can tell), and a player chatting 50 lines of 100 bytes a second for 3 s:
    // 7.5 MB of output a second, more than any budget in bytes gives. Its chat is never slowed.
    QList<RelayEvent> slowed;
    connect(relay.get(), &TeamRelay::relayEvent, this, [&](const RelayEvent &event) {
        if (event.kind == RelayEvent::Kind::Slowed)
            slowed << event;
    });
    std::vector<std::unique_ptr<platform::RawClient>> strangers;
    for (int i = 0; i < 1500; ++i) {
        strangers.push_back(std::make_unique<platform::RawClient>(relay->serverPort(), 0));
        QVERIFY(strangers.back()->connected);
    }
    auto reader = std::move(join(1).front());
    auto talker = std::move(join(1).front());
    QTRY_COMPARE_WITH_TIMEOUT(relay->clients().size(), std::size_t(1502), SettleMs);

    const int lines = 150;
    const auto line = [](int i) { return QByteArray::number(i) + ' ' + QByteArray(96, 't'); };
    for (int i = 0; i < lines; ++i) {
        talker->send(chat(line(i)));
        QTest::qWait(20);
    }
    for (int i = 0; i < lines; ++i)
        QCOMPARE(reader->nextStartingWith(FrameClient::frameStart('m')), chat("(unnamed):" + line(i)));
    QVERIFY2(slowed.isEmpty(), "the talker was slowed");
    QCOMPARE(relay->clients().size(), std::size_t(1502));
}

QTEST_GUILESS_MAIN(TestFairness)
#include "tst_fairness.moc"
