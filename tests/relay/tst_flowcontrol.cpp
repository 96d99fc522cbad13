// SPDX-License-Identifier: GPL-3.0-or-later
// Nobody waits for one slow player: a reader that falls behind keeps the newest player list
// rather than every one in between and holds nobody's input; a flooder is ended.
#include <QtTest>

#include "FrameClient.h"
#include "PlatformCalls.h"
#include "TeamRelay.h"

using quellmark::EndReason;
using quellmark::RelayEvent;
using quellmark::TeamRelay;

namespace {
QByteArray chat(const QByteArray &text)
{
    return FrameClient::frame('m', text);
}
QByteArray name(const QByteArray &text)
{
    return FrameClient::frame('n', text);
}

// Whole frames in bytes, in order.
QList<QByteArray> framesIn(const QByteArray &bytes)
{
    QList<QByteArray> frames;
    qsizetype start = 0;
    for (qsizetype zero = bytes.indexOf('\0'); zero >= 0; zero = bytes.indexOf('\0', start)) {
        frames << bytes.mid(start, zero + 1 - start);
        start = zero + 1;
    }
    return frames;
}
}  // namespace

class TestFlowControl : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void readerBehindGetsTheNewestList();
    void flooderIsEnded();

private:
    std::unique_ptr<TeamRelay> relay;
    QList<RelayEvent> events;
};

void TestFlowControl::init()
{
    relay = std::make_unique<TeamRelay>();
    events.clear();
    connect(relay.get(), &TeamRelay::relayEvent, this, [this](const RelayEvent &event) { events << event; });
    QVERIFY2(relay->listen(0), qPrintable(relay->startError()));
}

void TestFlowControl::cleanup()
{
    relay.reset();
}

void TestFlowControl::readerBehindGetsTheNewestList()
{
    // A player whose client reads nothing for now, behind a tiny receive window (set before it
    // connects, so that the window is small from the start).
    platform::RawClient slow(relay->serverPort(), 4096);
    QVERIFY(slow.connected);
    FrameClient keeper(relay->serverPort());
    keeper.skipGreeting();
    FrameClient namer(relay->serverPort());
    namer.skipGreeting();
    std::vector<std::unique_ptr<FrameClient>> others;
    for (int i = 0; i < 10; ++i) {
        others.push_back(std::make_unique<FrameClient>(relay->serverPort()));
        others.back()->skipGreeting();
    }
    QTRY_COMPARE(relay->clients().size(), std::size_t(13));

    // Lists of about a kilobyte each (13 players), 500 KB in all: far more than the slow
    // player's system buffers hold.
    const int names = 500;
    QByteArray burst;
    for (int i = 0; i < names; ++i)
        burst += name(QByteArray::number(i) + ' ' + QByteArray(60, 'n'));
    const QByteArray lastName = QByteArray::number(names - 1) + ' ' + QByteArray(60, 'n');
    burst += chat("done");
    namer.send(burst);

    // The player who keeps up gets every list, while the slow one has read nothing yet.
    const QByteArray done = chat(lastName + ":done");
    int keeperLists = 0;
    QByteArray newest;
    for (QByteArray frame = keeper.next(); !frame.isEmpty() && frame != done; frame = keeper.next()) {
        if (frame.startsWith(FrameClient::frameStart('u'))) {
            ++keeperLists;
            newest = frame;
        }
    }
    QCOMPARE(keeperLists, names);
    QVERIFY(newest.contains(lastName));

    // The slow one reads now: it gets the newest list last, then the line; not all in between.
    QByteArray got;
    const auto readSlow = [&] {
        slow.readNow(got);
        return got.contains(done);
    };
    QTRY_VERIFY_WITH_TIMEOUT(readSlow(), 20000);
    const QList<QByteArray> frames = framesIn(got);
    int slowLists = 0;
    QByteArray lastBeforeDone;
    for (const QByteArray &frame : frames) {
        if (frame.startsWith(FrameClient::frameStart('u'))) {
            ++slowLists;
            lastBeforeDone = frame;
        }
    }
    QCOMPARE(frames.last(), done);
    QCOMPARE(lastBeforeDone, newest);
    QVERIFY2(slowLists < names, qPrintable(QString("the slow player got all %1 lists").arg(slowLists)));
    QCOMPARE(relay->clients().size(), std::size_t(13));
}

void TestFlowControl::flooderIsEnded()
{
    // A flood judged over a second instead of 30, so that the test is short.
    quellmark::RelayLimits limits;
    limits.floodMs = 1000;
    relay->setLimits(limits);
    FrameClient reader(relay->serverPort());
    reader.skipGreeting();
    QTcpSocket flooder;
    flooder.connectToHost(QStringLiteral("127.0.0.1"), relay->serverPort());
    QVERIFY(flooder.waitForConnected(5000));
    QTRY_COMPARE(relay->clients().size(), std::size_t(2));
    const qintptr descriptor = flooder.socketDescriptor();
    const quint16 flooderPort = flooder.localPort();

    // Lines as fast as the connection takes them, until the relay ends it. Long ones, so that
    // the flood outruns the input budget however fast this machine's sockets are (Wine's take
    // a few thousand short lines a second, which the budget allows).
    const auto line = [](int i) { return chat(QByteArray::number(i) + ' ' + QByteArray(900, 'f')); };
    const auto ended = [&] {
        for (const RelayEvent &event : events)
            if (event.kind == RelayEvent::Kind::Left)
                return true;
        return false;
    };
    int sent = 0;
    QByteArray pending;
    QDeadlineTimer deadline(30000);
    while (!ended() && !deadline.hasExpired()) {
        for (int i = 0; i < 200; ++i) {
            if (pending.isEmpty())
                pending = line(sent++);
            const long n = platform::sendNow(descriptor, pending.constData(), pending.size());
            if (n <= 0)
                break;
            pending.remove(0, n);
        }
        QTest::qWait(1);
    }
    QVERIFY(ended());

    // Slowed first, with its connection named, then ended as a flooder; nobody else. On a slow
    // machine the relay may read everything the flooder sent for a moment, which ends that
    // episode, so the next one is logged again: one or more slowings, then the end.
    QList<RelayEvent::Kind> kinds;
    for (const RelayEvent &event : events)
        if (event.kind == RelayEvent::Kind::Slowed || event.kind == RelayEvent::Kind::Left)
            kinds << event.kind;
    QVERIFY(kinds.size() >= 2);
    QCOMPARE(kinds.last(), RelayEvent::Kind::Left);
    QCOMPARE(kinds.count(RelayEvent::Kind::Left), qsizetype(1));
    QCOMPARE(kinds.first(), RelayEvent::Kind::Slowed);
    for (const RelayEvent &event : events) {
        if (event.kind == RelayEvent::Kind::Left)
            QCOMPARE(int(event.reason), int(EndReason::Flooded));
        if (event.kind == RelayEvent::Kind::Slowed)
            QCOMPARE(event.port, flooderPort);
    }
    QTRY_COMPARE(relay->clients().size(), std::size_t(1));

    // The reader got the lines relayed until then in order, without a gap, then the list
    // without the flooder.
    int next = 0;
    for (QByteArray frame = reader.next(); !frame.isEmpty(); frame = reader.next()) {
        if (frame.startsWith(FrameClient::frameStart('u')))
            break;
        QCOMPARE(frame, chat("(unnamed):" + line(next).mid(2, line(next).size() - 3)));
        ++next;
    }
    QVERIFY(next > 0);
}

QTEST_GUILESS_MAIN(TestFlowControl)
#include "tst_flowcontrol.moc"
