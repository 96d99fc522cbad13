// SPDX-License-Identifier: GPL-3.0-or-later
// One player that floods, or names itself thousands of times, is slowed down; everybody else is
// still served in turn, and nobody who reads loses a line or is dropped.
#include <QtTest>

#include "PlatformCalls.h"

#include "FrameClient.h"
#include "SystemSocket.h"
#include "TeamRelay.h"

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

QTEST_GUILESS_MAIN(TestFairness)
#include "tst_fairness.moc"
