// SPDX-License-Identifier: GPL-3.0-or-later
// Reading console text out of a dump: line ends, the end mark, zero bytes, the line limit of
// 999 characters, the accept rule and the host text. Every case is read from memory and from
// a file read in pieces of several sizes, so that piece boundaries fall inside lines.
#include <QtTest>

#include <array>
#include <filesystem>
#include <fstream>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <vector>

#include "DumpFixture.h"
#include "DumpReader.h"
#include "PlainDumpReading.h"

using namespace quellmark;
using namespace std::string_literals;

using quellmark::test::plainReading;
using quellmark::test::readDumpFile;

namespace {

// Accept line for host, padded in front so that the line holds exactly length characters.
std::string acceptLineOf(std::size_t length, const std::string &host)
{
    const std::string accept = "Connection accepted by " + host;
    return std::string(length - accept.size(), '.') + accept;
}

// Plenty of ordinary CR LF lines, more than one default read of the file.
std::string fillerLines()
{
    std::string text;
    // Whole lines are added until 307200 bytes are reached, so the text ends in CR LF and an
    // accept line appended to it starts a line of its own.
    for (int i = 0; text.size() < 300 * 1024; ++i)
        text += "Client " + std::to_string(i % 16) + ": ping 42, rate 25000, snaps 20\r\n";
    return text;
}

// One dump and what reading it must give. scansBytes and scansFile both take their rows from
// these, so a case added here is tested both ways.
struct TextCase
{
    const char *name;
    // A std::string, as contents may hold zero bytes; literals with \0 inside need the s suffix,
    // since a plain literal would be cut at its first zero.
    std::string content;
    bool found;
    // Compared even when found is false, so such cases must leave it empty; with found true, empty
    // means an accept line that names no host.
    std::string host;
};

const std::vector<TextCase> &textCases()
{
    // Built once on the first call and kept to the end of the program, so both _data slots can
    // walk the same list by reference.
    static const std::vector<TextCase> cases = [] {
        const std::string wide = std::string(253, 'h') + "\xC3\xA9";  // é straddles byte 254
        std::vector<TextCase> c = {
            {"empty dump", "", false, ""},
            {"LF line", "Connection accepted by 10.0.0.1:27015\n", true, "10.0.0.1:27015"},
            {"CR LF line", "Connection accepted by 10.0.0.1:27015\r\n", true, "10.0.0.1:27015"},
            {"last line without LF", "junk\r\nConnection accepted by 10.0.0.1:27015", true, "10.0.0.1:27015"},
            {"no accept line", "Connecting to 10.0.0.1...\r\nAwaiting gamestate...\r\n", false, ""},
            {"lower-case prefix", "connection accepted by 10.0.0.1\r\n", false, ""},
            {"prefix without its blank", "Connection accepted by\r\n", false, ""},
            {"prefix not first", "]Connection accepted by 1.2.3.4:5\r\n", true, "1.2.3.4:5"},
            {"blanks and tabs around", "\t  Connection accepted by 10.0.0.1:27015  \r\n", true, "10.0.0.1:27015"},
            {"prefix with nothing after it", "Connection accepted by \r\n", true, ""},
            {"prefix with only blanks after it", "Connection accepted by \t  \r\n", true, ""},
            {"first prefix on the line counts", "Connection accepted by Connection accepted by 1.2.3.4\n", true,
             "Connection accepted by 1.2.3.4"},
            {"last accept line wins",
             "Connection accepted by 1.1.1.1\r\nConnection accepted by 2.2.2.2\nConnection accepted by 3.3.3.3\r\n"
             "Sarge entered the game\r\n",
             true, "3.3.3.3"},
            {"accept line then one without host", "Connection accepted by 1.1.1.1\r\nConnection accepted by \r\n", true,
             ""},
            // Zero bytes end a line's text, not the line.
            {"zero byte before the prefix", "abc\0Connection accepted by 1.2.3.4\r\n"s, false, ""},
            {"zero byte inside the prefix", "Connection\0 accepted by 1.2.3.4\r\n"s, false, ""},
            {"zero byte ends the host", "Connection accepted by 1.2.3.4\0:99 junk\r\n"s, true, "1.2.3.4"},
            {"zero byte ends only its line", "x\0y\r\nConnection accepted by 5.6.7.8\r\n"s, true, "5.6.7.8"},
            // CR bytes are dropped wherever they stand.
            {"CR inside the prefix", "Connec\rtion\r accepted by 1.2.3.4\r\n", true, "1.2.3.4"},
            {"CR inside the host", "Connection accepted by 1.2\r.3.4\r\n", true, "1.2.3.4"},
            {"CR CR LF", "Connection accepted by 1.2.3.4\r\r\nConnection accepted by 5.6.7.8\r\r\n", true, "5.6.7.8"},
            {"CR runs inside the prefix and host", "Connection\r\r accepted by 1.2\r\r.3.4\r\r\n", true, "1.2.3.4"},
            {"CR only line end is no line end", "Connection accepted by 1.2.3.4\rjunk\r\n", true, "1.2.3.4junk"},
            // 0x1A ends the file.
            {"0x1A ends the file",
             "Connection accepted by 1.1.1.1\r\n\x1A"
             "Connection accepted by 2.2.2.2\r\n",
             true, "1.1.1.1"},
            {"0x1A inside a line", "Connection accepted by 1.2.3.4\x1A:5\r\n", true, "1.2.3.4"},
            {"0x1A first",
             "\x1A"
             "Connection accepted by 1.2.3.4\r\n",
             false, ""},
            // The line limit: 999 characters, CRs not counted, zero bytes counted.
            {"999 characters then LF are read whole", acceptLineOf(999, "1.1.1.9") + "\n", true, "1.1.1.9"},
            {"999 characters then CR LF are read whole", acceptLineOf(999, "1.1.1.9") + "\r\n", true, "1.1.1.9"},
            {"999 characters at the end of the dump", acceptLineOf(999, "1.1.1.9"), true, "1.1.1.9"},
            {"999 characters then 0x1A",
             acceptLineOf(999, "1.1.1.9")
                 + "\x1A"
                   "junk",
             true, "1.1.1.9"},
            {"reading goes on after 999 characters", std::string(999, 'x') + "\nConnection accepted by 2.2.2.2\r\n",
             true, "2.2.2.2"},
            {"CRs do not count toward the limit",
             "\r\r\r" + acceptLineOf(999, "1.1.1.9").insert(500, "\r\r") + "\r\r\n"
                 + "Connection accepted by 2.2.2.2\r\n",
             true, "2.2.2.2"},
            {"1000 characters: the first 999 are examined",
             acceptLineOf(1000, "1.1.1.19") + "\nConnection accepted by 2.2.2.2\r\n", true, "1.1.1.1"},
            {"1000 characters: reading ends", std::string(1000, 'x') + "\nConnection accepted by 2.2.2.2\r\n", false,
             ""},
            {"1000 characters at the end of the dump", acceptLineOf(1000, "1.1.1.19"), true, "1.1.1.1"},
            {"prefix straddles character 999",
             std::string(990, 'x') + "Connection accepted by 1.2.3.4\r\nConnection accepted by 5.5.5.5\r\n", false, ""},
            {"prefix ends at character 999", std::string(976, 'x') + "Connection accepted by 1.2.3.4\r\n", true, ""},
            {"zero bytes count toward the limit",
             "Connection accepted by 1.1.1.1"s + std::string(970, '\0') + "\nConnection accepted by 2.2.2.2\r\n", true,
             "1.1.1.1"},
            {"overlong line with an accept line before it",
             "Connection accepted by 1.1.1.1\r\n" + std::string(5000, 'x') + "\r\nConnection accepted by 2.2.2.2\r\n",
             true, "1.1.1.1"},
            // The reader keeps the whole address; the relay cuts it to what its frame holds.
            {"host over 254 bytes kept whole", "Connection accepted by " + wide + "xyz\r\n", true, wide + "xyz"},
            // Long dumps: the default read size is passed.
            {"accept line after long text", fillerLines() + "Connection accepted by 9.9.9.9:1\r\n" + fillerLines(),
             true, "9.9.9.9:1"},
            {"overlong line after long text",
             fillerLines() + "Connection accepted by 9.9.9.9:1\r\n" + std::string(1500, 'x')
                 + "\r\nConnection accepted by 8.8.8.8:2\r\n",
             true, "9.9.9.9:1"},
        };
        return c;
    }();
    return cases;
}

// The size is passed along, so zero bytes inside the text survive; from a bare pointer QByteArray
// would stop at the first one.
QByteArray bytes(const std::string &s)
{
    return QByteArray(s.data(), qsizetype(s.size()));
}

// Console text made of the pieces the rules care about, with long runs to reach the line limit.
std::string randomDump(std::mt19937 &random)
{
    // The whole prefix stands twice to come up more often, and its two halves can meet to form it
    // or be parted by a CR or a zero byte. The zero byte is built by count, because a plain
    // literal holding only \0 would give an empty string.
    static const std::array<std::string, 15> pieces = {
        "Connection accepted by ",
        "Connection accepted by ",
        "Connec",
        "tion accepted by ",
        "1.2.3.4:27960",
        "10.0.0.",
        "\r",
        "\n",
        "\r\n",
        "\r\r",
        std::string(1, '\0'),
        " ",
        "\t",
        "\xC3\xA9",
        "]",
    };
    std::string text;
    const std::size_t parts = random() % 120;
    for (std::size_t i = 0; i < parts; ++i) {
        // With 15 pieces pick runs from 0 to 19: 0 to 14 take a piece, 15 to 18 add a run of 0 to
        // 449 equal characters, and 19 adds 0x1A one time in four. A single run stays below the
        // line limit; only several parts without a line end between them pass 999.
        const std::size_t pick = random() % (pieces.size() + 5);
        if (pick < pieces.size())
            text += pieces[pick];
        else if (pick < pieces.size() + 4)
            text.append(random() % 450, "x.-"[random() % 3]);
        else if (random() % 4 == 0)
            text += '\x1A';  // rarely, or little would be read
    }
    return text;
}

}  // namespace

// Qt Test runs the private slots in the order declared here and first calls a slot ending in _data
// to fill the table for the slot of the same name, which then runs once per row.
class TestDumpReader : public QObject
{
    Q_OBJECT
private slots:
    void hostFromLine_data();
    void hostFromLine();
    void scansBytes_data();
    void scansBytes();
    void scansFile_data();
    void scansFile();
    void agreesWithPlainReading();
    void resultCarriesOver();
    void readsFixtureDump();
    void missingFileYieldsNothing();
};

void TestDumpReader::hostFromLine_data()
{
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("host");

    QTest::newRow("plain") << QByteArray("Connection accepted by 10.0.0.1:27015") << true
                           << QByteArray("10.0.0.1:27015");
    QTest::newRow("blanks around") << QByteArray("\t  Connection accepted by 10.0.0.1:27015  ") << true
                                   << QByteArray("10.0.0.1:27015");
    QTest::newRow("after a bracket") << QByteArray("]Connection accepted by 1.2.3.4:5") << true
                                     << QByteArray("1.2.3.4:5");
    // Trimming works from both ends: 0x01, 0x1F and 0x20 go in front, and the last 0x1F goes
    // behind. There it stops at 0x7F, which is kept and so shields the 0x20 and 0x1F before it;
    // the blank between a and b stays as well.
    QTest::newRow("control bytes trimmed, 0x21 kept")
        << QByteArray("Connection accepted by \x01\x1F\x20!a b!\x20\x1F\x7F\x1F") << true
        << QByteArray("!a b!\x20\x1F\x7F");
    QTest::newRow("nothing after the prefix") << QByteArray("Connection accepted by ") << true << QByteArray();
    QTest::newRow("lower case") << QByteArray("connection accepted by 1.2.3.4") << false << QByteArray();
    QTest::newRow("blank missing") << QByteArray("Connection accepted by") << false << QByteArray();
}

void TestDumpReader::hostFromLine()
{
    QFETCH(QByteArray, line);
    QFETCH(bool, found);
    QFETCH(QByteArray, host);
    // Qualified, since the bare name would find this slot and not the function under test.
    const std::optional<std::string> got =
        quellmark::hostFromLine(std::string_view(line.constData(), size_t(line.size())));
    QCOMPARE(got.has_value(), found);
    if (got)
        QCOMPARE(bytes(*got), host);
}

void TestDumpReader::scansBytes_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("host");
    for (const TextCase &c : textCases())
        QTest::newRow(c.name) << bytes(c.content) << c.found << bytes(c.host);
}

void TestDumpReader::scansBytes()
{
    QFETCH(QByteArray, content);
    QFETCH(bool, found);
    QFETCH(QByteArray, host);
    // New in each row, because a find would carry over into the next scan and spoil the rows that
    // expect none.
    HostSearch search;
    scanDumpBytes(std::string_view(content.constData(), size_t(content.size())), search);
    QCOMPARE(search.found, found);
    QCOMPARE(bytes(search.host), host);
}

// Each text case becomes four rows. Reads of 1 part every byte from the next, reads of 13 always
// split the 23-byte prefix, and with reads of 1000 a line of 999 characters and its LF fill one
// read exactly, while CR LF leaves the LF to the next.
void TestDumpReader::scansFile_data()
{
    QTest::addColumn<QByteArray>("content");
    QTest::addColumn<int>("chunk");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QByteArray>("host");
    for (const TextCase &c : textCases()) {
        for (const int chunk : {1, 13, 1000, int(DumpReadChunk)}) {
            const QByteArray name = QByteArray(c.name) + " / reads of " + QByteArray::number(chunk);
            QTest::newRow(name.constData()) << bytes(c.content) << chunk << c.found << bytes(c.host);
        }
    }
}

void TestDumpReader::scansFile()
{
    QFETCH(QByteArray, content);
    QFETCH(int, chunk);
    QFETCH(bool, found);
    QFETCH(QByteArray, host);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::filesystem::path file = dir.filePath("condump.txt").toStdString();
    // The temporary stream is closed at the end of the statement, so the bytes are in the file
    // before it is read. Binary mode keeps the line ends as they are on platforms that translate
    // them.
    std::ofstream(file, std::ios::binary).write(content.constData(), content.size());
    HostSearch search;
    readDumpFile(file, search, size_t(chunk));
    QCOMPARE(search.found, found);
    QCOMPARE(bytes(search.host), host);
}

// Random dumps go through plainReading and through the reader, and both must agree on found and
// host; this reaches mixtures of CRs, zero bytes and long runs that the table does not list.
void TestDumpReader::agreesWithPlainReading()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const std::filesystem::path file = dir.filePath("condump.txt").toStdString();
    // The fixed seed gives the same dumps in every run of a build, so a failing one comes back
    // when the test is repeated.
    std::mt19937 random(4711);
    for (int round = 0; round < 3000; ++round) {
        const std::string content = randomDump(random);
        const HostSearch expected = plainReading(content);
        HostSearch fromBytes;
        scanDumpBytes(content, fromBytes);
        // On failure the message is the dump itself, percent-encoded so that CRs and zero bytes
        // stay visible and the dump can be rebuilt as a table case.
        QVERIFY2(fromBytes.found == expected.found && fromBytes.host == expected.host,
                 bytes(content).toPercentEncoding().constData());
        if (round % 10 == 0) {
            std::ofstream(file, std::ios::binary | std::ios::trunc)
                .write(content.data(), std::streamsize(content.size()));
            HostSearch fromFile;
            // The read size lies between 1 and 1500, never 0. It is drawn from the same generator
            // as the dumps, so dropping it would change the dumps that follow.
            readDumpFile(file, fromFile, 1 + random() % 1500);
            QVERIFY2(fromFile.found == expected.found && fromFile.host == expected.host,
                     bytes(content).toPercentEncoding().constData());
        }
    }
}

void TestDumpReader::resultCarriesOver()
{
    // A later dump without accept line leaves what an earlier one found.
    HostSearch search;
    scanDumpBytes("Connection accepted by 1.2.3.4\r\n", search);
    scanDumpBytes("Sarge entered the game\r\n", search);
    QVERIFY(search.found);
    QCOMPARE(search.host, "1.2.3.4");
    scanDumpBytes("Connection accepted by \r\n", search);
    QVERIFY(search.found);
    QCOMPARE(search.host, "");
}

void TestDumpReader::readsFixtureDump()
{
    HostSearch search;
    readDumpFile(std::filesystem::path(QUELLMARK_MONITOR_DATA) / "condump-game.txt", search);
    QVERIFY(search.found);
    QCOMPARE(search.host, "192.168.0.14:27961");
    // A second HostSearch is needed: search would keep found from the first file, and the check
    // below would fail.
    HostSearch quiet;
    readDumpFile(std::filesystem::path(QUELLMARK_MONITOR_DATA) / "condump-quiet.txt", quiet);
    QVERIFY(!quiet.found);
}

// Reading fails quietly: no exception reaches the test, and search stays as it was made. That is
// why the same one can serve for the directory as well.
void TestDumpReader::missingFileYieldsNothing()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    HostSearch search;
    readDumpFile(dir.filePath("condump-none.txt").toStdString(), search);
    QVERIFY(!search.found);
    QCOMPARE(search.host, "");
    // A directory cannot be read as a dump either.
    readDumpFile(dir.path().toStdString(), search);
    QVERIFY(!search.found);
}

QTEST_GUILESS_MAIN(TestDumpReader)
#include "tst_dumpreader.moc"
