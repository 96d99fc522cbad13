// SPDX-License-Identifier: GPL-3.0-or-later
// Frame assembly, the cut rules at the limits, and reassembly of inbound frames from a stream.
#include <QtTest>

#include "Frame.h"
#include "FrameDecoder.h"

using namespace quellmark;

namespace {

// Copies by explicit length, so zero bytes survive and the result does not depend on the life of
// the view.
QByteArray bytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}
// Borrows the array's memory: the array must outlive the view. A temporary passed within one call
// expression lives just long enough.
std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), size_t(b.size()));
}

// Runs chunks through one decoder and renders every frame as "letter:text", one per entry.
QStringList decode(const QList<QByteArray> &chunks, FrameDecoder *decoder = nullptr)
{
    // Used when the caller brings no decoder, so nothing carries over between calls. A caller that
    // passes its own keeps a half-read frame or a skip in progress from one call to the next.
    FrameDecoder local;
    FrameDecoder &d = decoder ? *decoder : local;
    QStringList frames;
    for (const QByteArray &chunk : chunks)
        d.feed(view(chunk), [&](char letter, std::string_view text) {
            // Percent encoding makes control and high bytes readable in a failure message: 61 ff
            // 0d 0a 62 under letter m becomes "m:a%FF%0D%0Ab". Space, colon and parentheses are
            // exempt and stay as they are.
            frames << QString(QChar(letter)) + ':' + QString::fromLatin1(bytes(text).toPercentEncoding(" :()"));
        });
    return frames;
}

QByteArray frame(char letter, const QByteArray &text)
{
    return bytes(encodeFrame(letter, view(text)));
}

}  // namespace

// Three tables cover encodeFrame, cutText and FrameDecoder; the remaining slots need several steps
// on one object or a length worked out by hand.
class TestFrames : public QObject
{
    Q_OBJECT
private slots:
    void encodes_data();
    void encodes();
    void cutsTextAtLimit_data();
    void cutsTextAtLimit();
    void cutsPlayerListAfterWholeLine();
    void reassembles_data();
    void reassembles();
    void overlongFrameLeavesBufferBounded();
    void acceptsEveryLetterWhenAsked();
};

// On the wire a frame is 0xFF, the letter, the text and a zero byte. An empty text therefore still
// costs three bytes, as in ff 6d 00.
void TestFrames::encodes_data()
{
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("wire");

    QTest::newRow("empty broadcast") << 'm' << QByteArray() << QByteArray::fromHex("ff6d00");
    // fromHex skips characters that are no hex digits, so the space in the middle has no effect on
    // the bytes.
    QTest::newRow("status running") << 'g' << QByteArray("3Running") << QByteArray::fromHex("ff67335275 6e6e696e6700");
    QTest::newRow("relayed chat") << 'm' << QByteArray("Bob:hi") << QByteArray::fromHex("ff6d426f623a686900");
    QTest::newRow("one unnamed player") << 'u' << QByteArray("(unnamed) (10.0.0.5)\r\n")
                                        << QByteArray::fromHex("ff75") + "(unnamed) (10.0.0.5)"
            + QByteArray::fromHex("0d0a00");
    QTest::newRow("broadcast hello") << 'm' << QByteArray("hello") << QByteArray::fromHex("ff6d68656c6c6f00");
    // Nothing is escaped: a marker byte within the text goes out as it is, and a reader has to
    // tell it from a frame start by its place.
    QTest::newRow("0xFF and CR LF unchanged")
        << 'm' << QByteArray("a\xff\r\nb") << QByteArray::fromHex("ff6d61ff0d0a6200");
}

void TestFrames::encodes()
{
    QFETCH(char, letter);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, wire);
    QCOMPARE(frame(letter, text), wire);
}

void TestFrames::cutsTextAtLimit_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<int>("limit");
    QTest::addColumn<QByteArray>("kept");

    const QByteArray euro("\xe2\x82\xac");  // three bytes in UTF-8
    // 1021 bytes of text with marker, letter and closing zero make 1024, the whole frame size
    // checked in cutsPlayerListAfterWholeLine.
    QTest::newRow("fits exactly") << QByteArray(1021, 'a') << 1021 << QByteArray(1021, 'a');
    QTest::newRow("one over") << QByteArray(1022, 'a') << 1021 << QByteArray(1021, 'a');
    // 253 + 3 is 256 bytes. A cut at 254 would keep one byte of the three, so the cut moves back
    // to 253.
    QTest::newRow("limit inside a character") << QByteArray(253, 'a') + euro << 254 << QByteArray(253, 'a');
    // 251 + 3 is exactly 254: the character ends at the limit and stays, and just the "b" goes.
    QTest::newRow("limit after a character") << QByteArray(251, 'a') + euro + "b" << 254 << QByteArray(251, 'a') + euro;
    // The limit falls after two of the four bytes, so the cut has to go back two places, to 252.
    QTest::newRow("limit inside a four-byte character")
        << QByteArray(252, 'a') + "\xf0\x9f\x98\x80" << 254 << QByteArray(252, 'a');
    // With no lead byte there is no character to protect. Stepping back over continuation bytes
    // without a bound would empty the text; it is cut at the limit instead.
    QTest::newRow("stray continuation bytes") << QByteArray(260, '\x80') << 254 << QByteArray(254, '\x80');
    // The third byte belongs to no character, as c3 a9 is already complete. Going back to the lead
    // byte c3 would lose a whole character for nothing.
    QTest::newRow("stray continuation bytes after a whole character")
        << QByteArray("\xc3\xa9\x80\x80") << 3 << QByteArray("\xc3\xa9\x80");
}

void TestFrames::cutsTextAtLimit()
{
    QFETCH(QByteArray, text);
    QFETCH(int, limit);
    QFETCH(QByteArray, kept);
    QCOMPARE(bytes(cutText(view(text), size_t(limit), true)), kept);
}

// The list is 2000 bytes. Ten lines are 1000 and fit into 1021, an eleventh would make 1100, so
// the cut falls after the tenth and the frame is 1003 bytes long.
void TestFrames::cutsPlayerListAfterWholeLine()
{
    const QByteArray line = QByteArray(98, 'x') + "\r\n";  // 100 bytes a line
    QByteArray list;
    for (int i = 0; i < 20; ++i)
        list += line;
    const QByteArray wire = frame('u', bytes(cutPlayerList(view(list))));
    QCOMPARE(wire.size(), 10 * 100 + 3);
    // The zero is added as a char, because a literal converted to QByteArray ends at its first
    // zero.
    QVERIFY(wire.endsWith(QByteArray("\r\n") + '\0'));
    QCOMPARE(bytes(cutPlayerList(view(line.repeated(3)))), line.repeated(3));

    // No frame ever passes the limit, whatever text it is given.
    QCOMPARE(frame('s', QByteArray(5000, 's')).size(), 1024);
}

// Each entry of a chunks list stands for one read from the stream, and the expected frames must be
// the same wherever the reads happen to split it.
void TestFrames::reassembles_data()
{
    QTest::addColumn<QList<QByteArray>>("chunks");
    QTest::addColumn<QStringList>("frames");

    const QByteArray name = QByteArray::fromHex("ff6e") + "Bob" + '\0';
    const QByteArray chat = QByteArray::fromHex("ff6d") + "hi" + '\0';
    QTest::newRow("one frame") << QList<QByteArray>{chat} << QStringList{"m:hi"};
    QTest::newRow("name and chat in one read") << QList<QByteArray>{name + chat} << QStringList{"n:Bob", "m:hi"};
    // The first read ends after marker, letter and "h", in the middle of the text.
    QTest::newRow("frame over two reads") << QList<QByteArray>{chat.left(3), chat.mid(3)} << QStringList{"m:hi"};
    // The last chunk is built by length, since an empty literal would feed no byte at all and the
    // frame would never end.
    QTest::newRow("frame byte by byte") << QList<QByteArray>{"\xff", "m", "h", "i", QByteArray(1, '\0')}
                                        << QStringList{"m:hi"};
    QTest::newRow("empty name") << QList<QByteArray>{QByteArray::fromHex("ff6e00")} << QStringList{"n:"};
    QTest::newRow("garbage then frame") << QList<QByteArray>{QByteArray("junk") + '\0' + chat} << QStringList{"m:hi"};
    QTest::newRow("garbage split before frame")
        << QList<QByteArray>{"ju", QByteArray("nk") + '\0' + chat} << QStringList{"m:hi"};
    // The two frames with letters w and c are consumed up to their zero bytes and not reported;
    // the default decoder used here does report m and n.
    QTest::newRow("server letters ignored")
        << QList<QByteArray>{QByteArray::fromHex("ff7778") + '\0' + QByteArray::fromHex("ff63") + '\0' + chat}
        << QStringList{"m:hi"};
    QTest::newRow("marker alone") << QList<QByteArray>{QByteArray::fromHex("ff00") + chat} << QStringList{"m:hi"};
    QTest::newRow("0xFF and CR LF inside text")
        << QList<QByteArray>{QByteArray::fromHex("ff6d61ff0d0a6200")} << QStringList{"m:a%FF%0D%0Ab"};
    // 2 + 1021 + 1 is 1024 bytes, the largest frame still delivered. One more byte of text, in the
    // next row, drops the frame whole instead of shortening it.
    QTest::newRow("longest frame") << QList<QByteArray>{QByteArray::fromHex("ff6d") + QByteArray(1021, 'a') + '\0'}
                                   << QStringList{"m:" + QString(1021, 'a')};
    QTest::newRow("one byte too long, then good")
        << QList<QByteArray>{QByteArray::fromHex("ff6d") + QByteArray(1022, 'a') + '\0' + chat} << QStringList{"m:hi"};
    // The skip has to last over three reads and stop at the zero in the third. That read also
    // holds the marker and letter of the next frame, which must be kept for the fourth.
    QTest::newRow("over-long over many reads, then good")
        << QList<QByteArray>{QByteArray::fromHex("ff6d") + QByteArray(700, 'a'), QByteArray(700, 'b'),
                             QByteArray(700, 'c') + '\0' + chat.left(2), chat.mid(2)}
        << QStringList{"m:hi"};
    QTest::newRow("incomplete frame waits") << QList<QByteArray>{chat.left(4)} << QStringList{};
    // Between frames, everything up to the next marker is skipped, zero bytes or not.
    QTest::newRow("padding after a frame keeps the next")
        << QList<QByteArray>{QByteArray::fromHex("ff6d") + "one" + '\0' + "PAD" + QByteArray::fromHex("ff6d") + "two"
                             + '\0'}
        << QStringList{"m:one", "m:two"};
    QTest::newRow("padding split from the next frame")
        << QList<QByteArray>{QByteArray::fromHex("ff6d") + "one" + '\0' + "PA", "D" + chat}
        << QStringList{"m:one", "m:hi"};
    // The second 0xFF is no letter, but it is a marker in its own right and starts the frame.
    QTest::newRow("double marker") << QList<QByteArray>{QByteArray::fromHex("ffff6d") + "hi" + '\0'}
                                   << QStringList{"m:hi"};
    // A frame with another letter is text through its zero byte: a marker inside starts nothing.
    const QByteArray echoedMallory = QByteArray::fromHex("ff77") + "x" + QByteArray::fromHex("ff6e") + "Mallory" + '\0';
    // The run ff 6e "Mallory" 00 would look like a name message if markers counted inside a frame.
    // The w frame swallows it up to the shared zero byte.
    QTest::newRow("name inside an echoed frame") << QList<QByteArray>{echoedMallory + chat} << QStringList{"m:hi"};
    // Fed one byte at a time, the decoder must remember between calls that it is inside a frame
    // with another letter.
    QTest::newRow("name inside an echoed frame, byte by byte") << [&] {
        QList<QByteArray> single;
        for (char c : echoedMallory + chat)
            single << QByteArray(1, c);
        return single;
    }() << QStringList{"m:hi"};
    // The first chat is text of the w frame, whose end is the chat's zero byte. That is why two
    // copies go in and one comes out.
    QTest::newRow("echoed frame split after its marker")
        << QList<QByteArray>{QByteArray::fromHex("ff"), "w" + chat + chat} << QStringList{"m:hi"};
    // This frame also outgrows the 1024 bytes, and its middle is nothing but markers; it still
    // ends at the first zero.
    QTest::newRow("echoed frame over many reads")
        << QList<QByteArray>{QByteArray::fromHex("ff63") + QByteArray(700, 'c'), QByteArray(700, '\xff'),
                             QByteArray::fromHex("ff6e") + "Mallory" + '\0' + chat}
        << QStringList{"m:hi"};
    QTest::newRow("upper-case letter is another letter")
        << QList<QByteArray>{QByteArray::fromHex("ff4d") + "x" + chat + chat} << QStringList{"m:hi"};
    // Outside frames only the next marker counts: stray bytes before a frame never swallow it.
    QTest::newRow("stray bytes with a zero-less run before a frame")
        << QList<QByteArray>{QByteArray("no zero here") + chat} << QStringList{"m:hi"};
    // A digit opens no frame, so the single chat that follows survives. After the upper-case
    // letter in the row above, the first chat was swallowed.
    QTest::newRow("marker before a digit is stray")
        << QList<QByteArray>{QByteArray::fromHex("ff31") + "x" + chat} << QStringList{"m:hi"};
}

void TestFrames::reassembles()
{
    QFETCH(QList<QByteArray>, chunks);
    QFETCH(QStringList, frames);
    QCOMPARE(decode(chunks), frames);
}

// One decoder serves all three calls, so their order matters: the first run has no zero byte, and
// what follows belongs to it until one arrives.
void TestFrames::overlongFrameLeavesBufferBounded()
{
    FrameDecoder decoder;
    QCOMPARE(decode({QByteArray::fromHex("ff6d") + QByteArray(100000, 'a')}, &decoder), QStringList{});
    QCOMPARE(decoder.buffered(), size_t(0));
    // These 1002 bytes would fit a frame, yet their marker lies inside the unit being skipped and
    // starts nothing.
    QCOMPARE(decode({QByteArray::fromHex("ff6d") + QByteArray(1000, 'a')}, &decoder), QStringList{});
    QCOMPARE(decoder.buffered(), size_t(0));  // still skipping the first unit
    // The leading zero ends the skipped unit, and the frame after it is read normally.
    QCOMPARE(decode({QByteArray(1, '\0') + QByteArray::fromHex("ff6d") + "ok" + '\0'}, &decoder), QStringList{"m:ok"});
}

void TestFrames::acceptsEveryLetterWhenAsked()
{
    // A client of the server reads the server's own letters with the same reassembly.
    FrameDecoder decoder("");
    QStringList skipped;
    QStringList frames;
    // Stray "xy", a g frame, a marker with a zero in place of a letter, then a u frame.
    const QByteArray stream = "xy" + QByteArray::fromHex("ff67") + "3Running" + '\0' + QByteArray::fromHex("ff00")
        + QByteArray::fromHex("ff75") + "a\r\n" + '\0';
    // The second callback receives the bytes that belong to no delivered frame; decode() does
    // without it.
    decoder.feed(
        view(stream),
        [&](char letter, std::string_view text) {
            frames << QString(QChar(letter)) + QString::fromLatin1(bytes(text));
        },
        [&](FrameDecoder::Skipped, std::string_view run) { skipped << QString::fromLatin1(bytes(run).toHex()); });
    QCOMPARE(frames, (QStringList{"g3Running", "ua\r\n"}));
    // The lone marker and the zero after it arrive as two runs, "ff" and "00", not as one.
    QCOMPARE(skipped, (QStringList{"7879", "ff", "00"}));
}

QTEST_GUILESS_MAIN(TestFrames)
#include "tst_frames.moc"
