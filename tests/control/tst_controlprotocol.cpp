// SPDX-License-Identifier: GPL-3.0-or-later
// The control protocol's text escapes, request split and reply lines: what quellmark-ctl writes
// the server must read back byte for byte, and nothing else may pass as a text.
#include <QtTest>

#include "ControlProtocol.h"

using namespace quellmark::control;

namespace {
// Runs the text escapes, the reply line parser, the request splitter and the pipe naming against
// fixed examples. Each slot ending in _data fills a table, and Qt Test calls the slot of the same
// name once for each row, fetching the columns by their names. The tables hold QByteArray while
// the protocol functions mostly take std::string, so two small helpers convert between them by
// explicit length, which keeps zero bytes in the middle of a text. The tests share no state and
// can run in any order.
std::string bytes(const QByteArray &array)
{
    return std::string(array.constData(), std::size_t(array.size()));
}
// Takes the length from the string instead of looking for a terminator, so an escape test with a
// zero byte compares the whole text.
QByteArray array(const std::string &text)
{
    return QByteArray(text.data(), qsizetype(text.size()));
}
}  // namespace

class TestControlProtocol : public QObject
{
    Q_OBJECT
private slots:
    void escapesRoundTrip_data();
    void escapesRoundTrip();
    void everyByteRoundTrips();
    void rejectsBadEscapes_data();
    void rejectsBadEscapes();
    void replyLines_data();
    void replyLines();
    void requestSplit();
    void pipePaths_data();
    void pipePaths();
};

void TestControlProtocol::escapesRoundTrip_data()
{
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("escaped");
    QTest::newRow("plain") << QByteArray("hello world") << QByteArray("hello world");
    QTest::newRow("line ends") << QByteArray("a\r\nb\n") << QByteArray("a\\r\\nb\\n");
    // The text holds a backslash followed by the letter n, not a line end. Doubling the backslash
    // is what lets the reader tell the two apart.
    QTest::newRow("backslash") << QByteArray("C:\\dir\\n") << QByteArray("C:\\\\dir\\\\n");
    QTest::newRow("tab") << QByteArray("a\tb") << QByteArray("a\\tb");
    // The length 4 is needed: the first byte is zero, and without a length QByteArray would stop
    // there and the row would test an empty text.
    QTest::newRow("zero and other control bytes")
        << QByteArray("\x00\x01\x1b\x7f", 4) << QByteArray("\\x00\\x01\\x1b\\x7f");
    // Bytes from 0x80 up pass unchanged even where they are not valid UTF-8, as \xe9\xff is not,
    // so escaping does not depend on the encoding of the text.
    QTest::newRow("code page and UTF-8 bytes untouched")
        << QByteArray("\xe9\xff\xc3\xa9") << QByteArray("\xe9\xff\xc3\xa9");
    QTest::newRow("empty") << QByteArray() << QByteArray();
}

void TestControlProtocol::escapesRoundTrip()
{
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, escaped);
    QCOMPARE(array(escapeText(bytes(text))), escaped);
    // A raw line end inside an escaped text would split it in two on a protocol that works by
    // lines.
    QVERIFY(!escaped.contains('\n') && !escaped.contains('\r'));
    std::string error;
    const std::optional<std::string> back = unescapeText(bytes(escaped), &error);
    QVERIFY2(back, error.c_str());
    QCOMPARE(array(*back), text);
}

void TestControlProtocol::everyByteRoundTrips()
{
    std::string all;
    // The counter is an int because an unsigned char would wrap from 255 to 0 and never end the
    // loop.
    for (int byte = 0; byte < 256; ++byte)
        all += char(byte);
    const std::string escaped = escapeText(all);
    QVERIFY(escaped.find('\n') == std::string::npos);
    std::string error;
    // A refused text becomes "failed", which cannot equal the 256 bytes, so the comparison fails
    // without reading an empty optional.
    QCOMPARE(unescapeText(escaped, &error).value_or("failed"), all);
}

void TestControlProtocol::rejectsBadEscapes_data()
{
    QTest::addColumn<QByteArray>("escaped");
    QTest::addColumn<QByteArray>("error");
    QTest::newRow("unknown letter") << QByteArray("a\\qb") << QByteArray("unknown escape \\q");
    QTest::newRow("backslash at the end") << QByteArray("abc\\") << QByteArray("a backslash ends the text");
    QTest::newRow("hex digit missing") << QByteArray("\\x4") << QByteArray("\\x needs two hex digits");
    QTest::newRow("not hex") << QByteArray("\\xg0") << QByteArray("\\x needs two hex digits");
    // The offending byte is shown as a question mark, so the reason does not carry the control
    // byte itself.
    QTest::newRow("control byte after backslash") << QByteArray("\\\x01") << QByteArray("unknown escape \\?");
}

void TestControlProtocol::rejectsBadEscapes()
{
    QFETCH(QByteArray, escaped);
    QFETCH(QByteArray, error);
    std::string reason;
    QVERIFY(!unescapeText(bytes(escaped), &reason));
    // Only the start of the reason is compared, so the tables need not repeat whatever follows it.
    QVERIFY2(array(reason).startsWith(error), reason.c_str());
}

void TestControlProtocol::replyLines_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<int>("kind");
    QTest::addColumn<QByteArray>("text");
    QTest::newRow("data") << QByteArray("| a b") << int(ReplyLineKind::Data) << QByteArray("a b");
    QTest::newRow("empty data") << QByteArray("| ") << int(ReplyLineKind::Data) << QByteArray();
    // The leading bar and blank decide the kind before the rest is looked at, so data that says OK
    // is not taken for an Ok line.
    QTest::newRow("data that reads OK") << QByteArray("| OK") << int(ReplyLineKind::Data) << QByteArray("OK");
    QTest::newRow("ok") << QByteArray("OK") << int(ReplyLineKind::Ok) << QByteArray();
    QTest::newRow("ok with text") << QByteArray("OK 2 players") << int(ReplyLineKind::Ok) << QByteArray("2 players");
    QTest::newRow("error") << QByteArray("ERROR no player #9") << int(ReplyLineKind::Error)
                           << QByteArray("no player #9");
    // OK counts only as a whole word: at the end of the line or before a blank. A line of kind
    // Other keeps its full text, with nothing stripped.
    QTest::newRow("a word that starts like OK")
        << QByteArray("OKAY") << int(ReplyLineKind::Other) << QByteArray("OKAY");
    QTest::newRow("data without its blank") << QByteArray("|x") << int(ReplyLineKind::Other) << QByteArray("|x");
}

void TestControlProtocol::replyLines()
{
    QFETCH(QByteArray, line);
    QFETCH(int, kind);
    QFETCH(QByteArray, text);
    QCOMPARE(int(replyLineKind(bytes(line))), kind);
    // The result is copied into a std::string within the same expression, while the temporary made
    // by bytes() still exists.
    QCOMPARE(array(std::string(replyLineText(bytes(line)))), text);
}

void TestControlProtocol::requestSplit()
{
    const Request plain = splitRequest("status");
    QCOMPARE(array(std::string(plain.command)), QByteArray("status"));
    QVERIFY(!plain.hasArgument);
    // The argument is the rest of the line, blanks and all; an empty one is still given.
    const Request text = splitRequest("broadcast  two  blanks ");
    QCOMPARE(array(std::string(text.command)), QByteArray("broadcast"));
    QCOMPARE(array(std::string(text.argument)), QByteArray(" two  blanks "));
    // The blank alone makes the argument count as given, so "host " differs from "status" although
    // neither carries any text.
    const Request empty = splitRequest("host ");
    QVERIFY(empty.hasArgument);
    QVERIFY(empty.argument.empty());
}

// The pipe a name gives, as the server listens on it and quellmark-ctl connects to it.
void TestControlProtocol::pipePaths_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<QByteArray>("path");
    QTest::newRow("a plain name gets the prefix") << QByteArray("game") << QByteArray("\\\\.\\pipe\\game");
    QTest::newRow("the full path stays") << QByteArray("\\\\.\\pipe\\game") << QByteArray("\\\\.\\pipe\\game");
    // The prefix is matched without regard to case, and the path is handed back in the case it
    // came in.
    QTest::newRow("the prefix in another case stays")
        << QByteArray("\\\\.\\PIPE\\game") << QByteArray("\\\\.\\PIPE\\game");
    // Only the local prefix is recognised. The whole name, its two leading backslashes included,
    // is put behind that prefix, so the result still names a pipe on this machine.
    QTest::newRow("another machine's pipe is a name here")
        << QByteArray("\\\\host\\pipe\\game") << QByteArray("\\\\.\\pipe\\\\\\host\\pipe\\game");
    QTest::newRow("the prefix cut short is a name")
        << QByteArray("\\\\.\\pip") << QByteArray("\\\\.\\pipe\\\\\\.\\pip");
    QTest::newRow("the default") << QByteArray(DefaultPipeName.data(), qsizetype(DefaultPipeName.size()))
                                 << QByteArray("\\\\.\\pipe\\quellmark-server-control");
}

void TestControlProtocol::pipePaths()
{
    QFETCH(QByteArray, name);
    QFETCH(QByteArray, path);
    QCOMPARE(QByteArray::fromStdString(pipePath(name.toStdString())), path);
}

QTEST_GUILESS_MAIN(TestControlProtocol)
#include "tst_controlprotocol.moc"
