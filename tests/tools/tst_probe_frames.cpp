// SPDX-License-Identifier: GPL-3.0-or-later
// The probe's cut of a byte stream into units (the server's reassembly, accepting every letter)
// and its readable rendering of them.
#include <QtTest>

#include "ProbeFrameSplitter.h"
#include "ProbeFrameText.h"

using namespace quellmark::probe;

namespace {

// Borrows the array's bytes without copying them, so the array must outlive the view. Passing a
// temporary to feed() works because a temporary lives until the whole call has returned.
std::string_view view(const QByteArray &b)
{
    return std::string_view(b.constData(), size_t(b.size()));
}
QByteArray bytes(std::string_view s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}
QByteArray frame(char letter, const QByteArray &text)
{
    // Marker, letter, text, zero byte: frame('m', "a") is the four bytes FF 6D 61 00. With three
    // bytes spent around the text, a unit of 1024 bytes has room for 1021 bytes of text.
    return QByteArray(1, '\xff') + letter + text + '\0';
}

// Every unit the stream yields, fed in reads of chunkSize bytes, plus what finish() reports, as
// "kind letter:text" with the text shown by the probe's own rendering.
QStringList split(const QByteArray &stream, int chunkSize, bool *unfinished = nullptr)
{
    ProbeFrameSplitter splitter;
    QStringList units;
    const auto collect = [&](const ReceivedUnit &u) {
        // Indexed by the enum's numeric value, so these names must stand in the order in which
        // ReceivedUnit::Kind declares its values.
        static const char *kinds[] = {"frame", "not-a-frame", "overlong", "incomplete"};
        QString entry = QString::fromLatin1(kinds[int(u.kind)]);
        // The letter goes in as it is, without escaping, which is why a row below expects a raw
        // \x01 after "frame ".
        if (u.kind == ReceivedUnit::Kind::Frame)
            entry += ' ' + QString(QChar(u.letter));
        entry += ':' + QString::fromUtf8(bytes(renderText(u.text)));
        units << entry;
    };
    // Each piece is a temporary that is gone after the call, so a unit spanning two reads depends
    // on what the splitter has kept itself. chunkSize must be above zero, or the loop would not
    // advance.
    for (qsizetype at = 0; at < stream.size(); at += chunkSize)
        splitter.feed(view(stream.mid(at, chunkSize)), collect);
    // Has to follow the last feed(): bytes still waiting for their end are reported here through
    // the same callback. The result is true when the stream stopped inside a frame, but false for
    // trailing junk.
    const bool rest = splitter.finish(collect);
    if (unfinished)
        *unfinished = rest;
    return units;
}

}  // namespace

// Tests the rendering of a text, then of a whole unit, then the splitter, whose expected units are
// themselves written in rendered text. A change in renderText() can therefore fail the splitting
// tests too. QtTest runs each slot once per row of its _data partner.
class TestProbeFrames : public QObject
{
    Q_OBJECT
private slots:
    void rendersText_data();
    void rendersText();
    void rendersUnits_data();
    void rendersUnits();
    void splitsWhateverTheReads_data();
    void splitsWhateverTheReads();
    void overlongUnitKeepsBufferBounded_data();
    void overlongUnitKeepsBufferBounded();
};

void TestProbeFrames::rendersText_data()
{
    // Both columns are bytes rather than QString, because converting invalid UTF-8 to QString
    // would replace the very bytes these rows are about.
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("shown");

    QTest::newRow("plain") << QByteArray("Welcome to this Quellmark server !")
                           << QByteArray("Welcome to this Quellmark server !");
    QTest::newRow("empty") << QByteArray() << QByteArray();
    QTest::newRow("CR LF starts a continuation line") << QByteArray("one\r\ntwo") << QByteArray("one\n  | two");
    // The prefix loses its trailing space when nothing follows it: the second CR LF ends the text
    // and gives "\n  |", while the first gives "\n  | " before the b.
    QTest::newRow("CR LF at the end leaves a bare prefix")
        << QByteArray("a (1.2.3.4)\r\nb (5.6.7.8)\r\n") << QByteArray("a (1.2.3.4)\n  | b (5.6.7.8)\n  |");
    // The first prefix keeps its space although its line is empty, since more output follows. Only
    // a prefix at the very end is bare.
    QTest::newRow("empty lines between") << QByteArray("\r\n\r\nx") << QByteArray("\n  | \n  | x");
    QTest::newRow("lone CR and lone LF") << QByteArray("a\rb\nc\n\r") << QByteArray("a\\x0Db\\x0Ac\\x0A\\x0D");
    QTest::newRow("LF CR is not a line break") << QByteArray("a\n\rb") << QByteArray("a\\x0A\\x0Db");
    // The literal is cut in two because b is a hex digit: written together, the compiler would
    // read \xffb as one escape. Other literals here are split for the same reason.
    QTest::newRow("0xFF inside a text") << QByteArray("a\xff"
                                                      "b")
                                        << QByteArray("a\\xFFb");
    // A tab is escaped like the other controls. With ESC shown as \x1B, a colour sequence in a
    // text prints as characters instead of acting on the terminal.
    QTest::newRow("C0 controls and DEL") << QByteArray("\x01\t\x1b[31m\x7f") << QByteArray("\\x01\\x09\\x1B[31m\\x7F");
    // Doubling keeps the output unambiguous: a text that spells out \x41 can't be mistaken for an
    // escaped byte 0x41.
    QTest::newRow("backslash is doubled") << QByteArray("C:\\x41") << QByteArray("C:\\\\x41");
    // Well-formed sequences of two, three and four bytes pass unchanged. The last one, C2 A0, is
    // U+00A0, the first code point after the C1 controls.
    QTest::newRow("UTF-8 kept") << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                              "e \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0")
                                << QByteArray("Gr\xc3\xbc\xc3\x9f"
                                              "e \xe2\x82\xac \xf0\x9f\x98\x80 \xc2\xa0");
    // E9 would open a three-byte sequence, but "!" can't continue it. Just the bad byte is
    // escaped, and the character after it survives.
    QTest::newRow("Latin-1 byte") << QByteArray("caf\xe9!") << QByteArray("caf\\xE9!");
    QTest::newRow("stray continuation byte") << QByteArray("\x80"
                                                           "a")
                                             << QByteArray("\\x80a");
    QTest::newRow("sequence cut by the end") << QByteArray("x\xe2\x82") << QByteArray("x\\xE2\\x82");
    QTest::newRow("sequence cut by ASCII") << QByteArray("\xe2\x82"
                                                         "a")
                                           << QByteArray("\\xE2\\x82a");
    // C0 AF would decode to 0x2F, a slash, in two bytes where one is enough. UTF-8 forbids such
    // longer forms, so both bytes are escaped.
    QTest::newRow("overlong slash") << QByteArray("\xc0\xaf") << QByteArray("\\xC0\\xAF");
    QTest::newRow("overlong three bytes") << QByteArray("\xe0\x80\xaf") << QByteArray("\\xE0\\x80\\xAF");
    // ED A0 80 would decode to U+D800, a surrogate, which UTF-8 does not allow.
    QTest::newRow("surrogate") << QByteArray("\xed\xa0\x80") << QByteArray("\\xED\\xA0\\x80");
    // F4 90 80 80 would be U+110000, one past the last code point. The next row, F4 8F BF BF, is
    // U+10FFFF and must still pass.
    QTest::newRow("past U+10FFFF") << QByteArray("\xf4\x90\x80\x80") << QByteArray("\\xF4\\x90\\x80\\x80");
    QTest::newRow("largest code point kept") << QByteArray("\xf4\x8f\xbf\xbf") << QByteArray("\xf4\x8f\xbf\xbf");
    // C2 85 and C2 9B are valid UTF-8 for U+0085 and U+009B, yet those are control characters, so
    // both bytes of each are escaped.
    QTest::newRow("C1 control escaped") << QByteArray("a\xc2\x85"
                                                      "b\xc2\x9b")
                                        << QByteArray("a\\xC2\\x85b\\xC2\\x9B");
}

void TestProbeFrames::rendersText()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, shown);
    QCOMPARE(bytes(renderText(view(text))), shown);
}

void TestProbeFrames::rendersUnits_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<char>("letter");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("line");

    // Hides the frame() helper inside this method; the rows here give letter and text separately.
    const int frame = int(ReceivedUnit::Kind::Frame);
    QTest::newRow("welcome") << frame << 'w' << QByteArray("Hi") << QByteArray("w welcome: Hi");
    QTest::newRow("players") << frame << 'u' << QByteArray("Al (10.0.0.5)\r\n")
                             << QByteArray("u players: Al (10.0.0.5)\n  |");
    QTest::newRow("status") << frame << 'g' << QByteArray("3Running") << QByteArray("g status: 3Running");
    QTest::newRow("settings, empty") << frame << 's' << QByteArray() << QByteArray("s settings:");
    QTest::newRow("game host") << frame << 'c' << QByteArray("10.0.0.9") << QByteArray("c gamehost: 10.0.0.9");
    QTest::newRow("chat") << frame << 'm' << QByteArray("Al:hi") << QByteArray("m chat: Al:hi");
    // The table of names covers what a server sends. The probe itself sends its name with 'n', so
    // coming from a server that letter has no name.
    QTest::newRow("a client letter is unknown here") << frame << 'n' << QByteArray("Al") << QByteArray("n unknown: Al");
    QTest::newRow("control letter") << frame << '\x01' << QByteArray("x") << QByteArray("\\x01 unknown: x");
    QTest::newRow("0xFF letter") << frame << '\xff' << QByteArray() << QByteArray("\\xFF unknown:");
    // A space is escaped as a letter, though it is kept in a text; printed bare it could not be
    // seen.
    QTest::newRow("space letter") << frame << ' ' << QByteArray() << QByteArray("\\x20 unknown:");
    QTest::newRow("not a frame") << int(ReceivedUnit::Kind::NotAFrame) << '\0' << QByteArray("junk")
                                 << QByteArray("! not a frame: junk");
    QTest::newRow("zero byte alone") << int(ReceivedUnit::Kind::NotAFrame) << '\0' << QByteArray()
                                     << QByteArray("! not a frame: a zero byte alone");
    // For a unit that is no complete frame, the text holds the raw bytes, marker and letter
    // included, and the letter field plays no part in the line.
    QTest::newRow("incomplete") << int(ReceivedUnit::Kind::Incomplete) << '\0' << QByteArray("\xffmha")
                                << QByteArray("! incomplete frame when the connection closed: \\xFFmha");
}

void TestProbeFrames::rendersUnits()
{
    QFETCH(int, kind);
    QFETCH(char, letter);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, line);
    ReceivedUnit unit;
    unit.kind = ReceivedUnit::Kind(kind);
    unit.letter = letter;
    unit.text = view(text);
    QCOMPARE(bytes(renderUnit(unit)), line);
}

void TestProbeFrames::splitsWhateverTheReads_data()
{
    QTest::addColumn<QByteArray>("stream");
    QTest::addColumn<QStringList>("units");
    QTest::addColumn<bool>("unfinished");

    const QByteArray greeting =
        frame('w', "Hi") + frame('u', "A (1.2.3.4)\r\n") + frame('g', "1Looking for new game host") + frame('s', "");
    QTest::newRow("greeting") << greeting
                              << QStringList{"frame w:Hi", "frame u:A (1.2.3.4)\n  |",
                                             "frame g:1Looking for new game host", "frame s:"}
                              << false;
    QTest::newRow("0xFF inside a text is no new frame") << frame('m',
                                                                 "a\xff"
                                                                 "mb")
            + frame('m', "c") << QStringList{"frame m:a\\xFFmb", "frame m:c"}
                                                        << false;
    // Zero bytes do not split junk: everything up to the next marker is one unit, here six bytes.
    QTest::newRow("junk between frames, zero bytes included")
        << frame('m', "a") + "junk" + '\0' + '\0' + frame('m', "b")
        << QStringList{"frame m:a", "not-a-frame:junk\\x00\\x00", "frame m:b"} << false;
    QTest::newRow("junk without a zero byte does not swallow the next frame")
        << QByteArray("junk") + frame('m', "b") << QStringList{"not-a-frame:junk", "frame m:b"} << false;
    QTest::newRow("junk at the end of the stream")
        << frame('m', "a") + "tail" << QStringList{"frame m:a", "not-a-frame:tail"} << false;
    // A zero byte can't be a letter, so the marker and the zero are reported together as junk and
    // the next frame is read normally.
    QTest::newRow("marker with a zero byte for its letter")
        << QByteArray("\xff", 1) + '\0' + frame('g', "3Running")
        << QStringList{"not-a-frame:\\xFF\\x00", "frame g:3Running"} << false;
    QTest::newRow("every letter is a frame")
        << frame('x', "odd") + frame('\x01', "") << QStringList{"frame x:odd", "frame \x01:"} << false;
    // Marker, letter and 1021 bytes of text make 1023 bytes, and the zero byte fills the 1024th.
    // This is the largest unit reported as a frame.
    QTest::newRow("longest frame") << frame('m', QByteArray(1021, 'a')) << QStringList{"frame m:" + QString(1021, 'a')}
                                   << false;
    // The report carries the first 1023 bytes: marker, letter and 1021 of the 1022 bytes of text.
    // The rest is skipped up to the zero byte, so "ok" arrives whole.
    QTest::newRow("one byte over, then a good frame")
        << frame('m', QByteArray(1022, 'a')) + frame('m', "ok")
        << QStringList{"overlong:\\xFFm" + QString(1021, 'a'), "frame m:ok"} << false;
    QTest::newRow("closed inside a frame")
        << frame('w', "Hi") + QByteArray("\xffmhal", 5) << QStringList{"frame w:Hi", "incomplete:\\xFFmhal"} << true;
    // The overlong report was the last word on that frame: its skipped rest leaves nothing open.
    QTest::newRow("closed inside an overlong frame") << QByteArray("\xffm", 2) + QByteArray(1500, 'x')
                                                     << QStringList{"overlong:\\xFFm" + QString(1021, 'x')} << false;
}

// Reads of one byte part a marker from its letter and a text from its zero byte; 1023, 1024 and
// 1025 fall just around the size limit.
void TestProbeFrames::splitsWhateverTheReads()
{
    QFETCH(QByteArray, stream);
    QFETCH(QStringList, units);
    QFETCH(bool, unfinished);
    // The same units whether the stream comes in one read, byte by byte, or anything between.
    for (int chunk : {int(stream.size()), 1, 2, 3, 7, 512, 1023, 1024, 1025}) {
        bool rest = false;
        QCOMPARE(split(stream, chunk, &rest), units);
        QCOMPARE(rest, unfinished);
    }
}

void TestProbeFrames::overlongUnitKeepsBufferBounded_data()
{
    QTest::addColumn<QByteArray>("start");
    QTest::addColumn<int>("reports");

    // A frame that never ends is one report; garbage without a marker shows in units of the limit.
    QTest::newRow("frame without a terminator") << QByteArray("\xffm", 2) << 1;
    // 64 blocks of 65536 are 4194304 bytes. Cut into units of 1023 they give 4100 full ones
    // (4194300 bytes) and 4 bytes over, which the later zero byte and marker close as number 4101.
    QTest::newRow("garbage without a marker") << QByteArray() << 4101;
}

void TestProbeFrames::overlongUnitKeepsBufferBounded()
{
    QFETCH(QByteArray, start);
    QFETCH(int, reports);
    // A server that never sends a zero byte (4 MiB - 2 bytes of 'z' after the start).
    ProbeFrameSplitter splitter;
    int seen = 0;
    size_t longest = 0;
    const auto count = [&](const ReceivedUnit &u) {
        ++seen;
        // For junk and overlong units the length includes every raw byte; for a frame it is the
        // text alone.
        longest = std::max(longest, u.text.size());
    };
    const QByteArray block(65536, 'z');
    // Dropping as many 'z' as start has bytes keeps this first read at 65536, so both rows send
    // the same total.
    splitter.feed(view(start + block.mid(start.size())), count);
    for (int i = 1; i < 64; ++i)
        splitter.feed(view(block), count);
    // The zero byte ends the endless unit, and the frame behind it shows that the splitter has
    // found its place again. A failing QCOMPARE in here leaves just the lambda, but the test is
    // still marked as failed.
    splitter.feed(view(QByteArray(1, '\0') + frame('m', "after")), [&](const ReceivedUnit &u) {
        count(u);
        if (u.kind == ReceivedUnit::Kind::Frame)
            QCOMPARE(bytes(u.text), QByteArray("after"));
    });
    QVERIFY(!splitter.finish(count));
    // The one added is the closing "after" frame.
    QCOMPARE(seen, reports + 1);
    // An exact match, not merely an upper bound: the longest text handed out must reach the limit
    // of 1023 bytes.
    QCOMPARE(longest, size_t(1023));
}

QTEST_GUILESS_MAIN(TestProbeFrames)
#include "tst_probe_frames.moc"
