// SPDX-License-Identifier: GPL-3.0-or-later
// A player's queue of shared frames: written in order across partial writes, and a frame that a
// newer one of its kind replaces leaves the queue only while nothing of it is written.
#include <QtTest>

#include "OutputQueue.h"

using namespace quellmark;

namespace {

SharedFrame frame(const std::string &text)
{
    return SharedFrame::copyOf(text.data(), text.size());
}

// Writes at most chunk bytes at a time until the queue is empty; returns everything written.
std::string drain(OutputQueue &queue, std::size_t chunk)
{
    std::string out;
    SendPiece pieces[4];
    while (!queue.empty()) {
        const int count = queue.pieces(pieces, 4);
        std::size_t take = 0;
        for (int i = 0; i < count && take < chunk; ++i) {
            const std::size_t part = std::min(chunk - take, pieces[i].size);
            out.append(pieces[i].data, part);
            take += part;
        }
        queue.written(take);
    }
    return out;
}

}  // namespace

// No fixture state: each test builds its own queues, and a _data slot supplies the rows its
// namesake is run with.
class TestOutputQueue : public QObject
{
    Q_OBJECT
private slots:
    void keepsOrderAcrossPartialWrites_data();
    void keepsOrderAcrossPartialWrites();
    void collapse_data();
    void collapse();
    void sharedFrameIsNotCopied();
};

void TestOutputQueue::keepsOrderAcrossPartialWrites_data()
{
    QTest::addColumn<int>("chunk");
    QTest::newRow("a byte at a time") << 1;
    QTest::newRow("7 bytes: splits every frame") << 7;
    // All 3000 lines come to 28890 bytes, so here the four pieces limit a round, not the chunk.
    QTest::newRow("more than everything") << 100000;
}

void TestOutputQueue::keepsOrderAcrossPartialWrites()
{
    QFETCH(int, chunk);
    OutputQueue queue;
    std::string expected;
    for (int i = 0; i < 3000; ++i) {
        const std::string text = "line " + std::to_string(i) + ";";
        // Collapsing is on, yet nothing may be dropped: frames of kind Other never replace one
        // another.
        queue.append(frame(text), FrameKind::Other, true);
        expected += text;
    }
    QCOMPARE(queue.bytes(), expected.size());
    QCOMPARE(drain(queue, std::size_t(chunk)), expected);
    QCOMPARE(queue.bytes(), std::size_t(0));
}

void TestOutputQueue::collapse_data()
{
    QTest::addColumn<bool>("collapse");
    QTest::addColumn<int>("writtenFirst");  // bytes written before the second list comes
    QTest::addColumn<QByteArray>("expected");
    QTest::newRow("keeping up: every list") << false << 0 << QByteArray("U1|m1|G1|U2|S1|m2|G2|U3|");
    // U2 removes U1, G2 removes G1, and U3 removes U2; m1 and m2 stay although they share a kind.
    QTest::newRow("behind: newest of each kind, at the end") << true << 0 << QByteArray("m1|S1|m2|G2|U3|");
    QTest::newRow("behind, the first list in part written: it goes out whole")
        << true << 2 << QByteArray("U1|m1|S1|m2|G2|U3|");
}

void TestOutputQueue::collapse()
{
    QFETCH(bool, collapse);
    QFETCH(int, writtenFirst);
    QFETCH(QByteArray, expected);
    OutputQueue queue;
    std::string out;
    queue.append(frame("U1|"), FrameKind::PlayerList, collapse);
    if (writtenFirst > 0) {
        out = "U1|";
        out.resize(std::size_t(writtenFirst));
        // Must precede the next list: with 2 bytes of U1 gone, U2 may not remove it, and drain()
        // later supplies the missing "|".
        queue.written(std::size_t(writtenFirst));
    }
    queue.append(frame("m1|"), FrameKind::Other, collapse);
    queue.append(frame("G1|"), FrameKind::GameStatus, collapse);
    queue.append(frame("U2|"), FrameKind::PlayerList, collapse);
    queue.append(frame("S1|"), FrameKind::Settings, collapse);
    queue.append(frame("m2|"), FrameKind::Other, collapse);
    queue.append(frame("G2|"), FrameKind::GameStatus, collapse);
    const std::size_t removed = queue.append(frame("U3|"), FrameKind::PlayerList, collapse);
    // The result counts bytes and covers this append alone: the 3 are those of "U2|", in the
    // partly written case too.
    QCOMPARE(removed, collapse ? std::size_t(3) : std::size_t(0));
    out += drain(queue, 5);
    QCOMPARE(QByteArray::fromStdString(out), expected);
}

void TestOutputQueue::sharedFrameIsNotCopied()
{
    // A thousand queues hold one frame: one copy of its bytes, freed once all have written it.
    const SharedFrame shared = frame(std::string(1000, 'x'));
    std::vector<OutputQueue> queues(1000);
    for (OutputQueue &queue : queues)
        queue.append(shared, FrameKind::Other, false);
    QCOMPARE(shared.holders(), std::size_t(1001));
    SendPiece piece;
    QCOMPARE(queues.front().pieces(&piece, 1), 1);
    // The same bytes, not a copy of them: the pointers are compared, not the texts.
    QCOMPARE(static_cast<const void *>(piece.data), static_cast<const void *>(shared.data()));
    for (OutputQueue &queue : queues)
        queue.written(1000);
    QCOMPARE(shared.holders(), std::size_t(1));
}

QTEST_GUILESS_MAIN(TestOutputQueue)
#include "tst_outputqueue.moc"
