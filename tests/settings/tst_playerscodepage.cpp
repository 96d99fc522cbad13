// SPDX-License-Identifier: GPL-3.0-or-later
// The players' code page: named lookup, the conversion both ways, and what happens to characters
// and bytes that a code page does not hold.
#include <QtTest>

#include "PlayersCodePage.h"

using namespace quellmark;

namespace {

// Checks PlayersCodePage by table: each row gives a code page, a text and the exact bytes expected
// on the wire. The helpers turn the std::string and std::string_view of its interface into
// QByteArray and back, and page() fetches a code page that a test takes for granted. Conversions
// are compared as spaced hex, so a failure shows the bytes that differ. The later tests cover
// substitution, the round trip of all 256 byte values, broken UTF-8 and which names are accepted.
QByteArray bytes(const std::string &s)
{
    // The length is passed along because the round trip includes a zero byte, at which a plain C
    // string would end.
    return QByteArray(s.data(), qsizetype(s.size()));
}
std::string_view view(const QByteArray &b)
{
    // Copies nothing, so the array must outlive the view; a temporary in the same call expression
    // lives long enough.
    return std::string_view(b.constData(), size_t(b.size()));
}

PlayersCodePage page(const char *name)
{
    const std::optional<PlayersCodePage> found = PlayersCodePage::named(QString::fromLatin1(name));
    // qFatal() ends the whole test program, so the dereference below is reached only with a value.
    if (!found)
        qFatal("code page %s is not available", name);
    return *found;
}

}  // namespace

class TestPlayersCodePage : public QObject
{
    Q_OBJECT
private slots:
    void converts_data();
    void converts();
    void substitutesUnmappable_data();
    void substitutesUnmappable();
    void everyByteSurvivesARoundTrip_data();
    void everyByteSurvivesARoundTrip();
    void invalidUtf8DecodesToReplacement();
    void looksUpNames_data();
    void looksUpNames();
    void defaultIsAvailable();
};

void TestPlayersCodePage::converts_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");

    // The letters G, r, ü, ß, e become 47 72 fc df 65, one byte each.
    QTest::newRow("1252 umlauts and sharp s")
        << QByteArray("windows-1252") << QStringLiteral("Grüße") << QByteArray::fromHex("4772fcdf65");
    QTest::newRow("1252 Jürgen") << QByteArray("windows-1252") << QStringLiteral("Jürgen")
                                 << QByteArray::fromHex("4afc7267656e");
    // The euro sign is U+20AC, so this row tells windows-1252 from Latin-1, where 0x80 is a
    // control character.
    QTest::newRow("1252 euro sign at 0x80")
        << QByteArray("windows-1252") << QStringLiteral("5 €") << QByteArray::fromHex("352080");
    QTest::newRow("1252 CR LF and tab unchanged")
        << QByteArray("windows-1252") << QStringLiteral("a\r\n\tb") << QByteArray("a\r\n\tb");
    QTest::newRow("1250 Polish") << QByteArray("windows-1250") << QStringLiteral("Łódź")
                                 << QByteArray::fromHex("a3f3649f");
    QTest::newRow("1250 Czech") << QByteArray("windows-1250") << QStringLiteral("Škoda")
                                << QByteArray::fromHex("8a6b6f6461");
    QTest::newRow("1251 Cyrillic") << QByteArray("windows-1251") << QStringLiteral("Привет")
                                   << QByteArray::fromHex("cff0e8e2e5f2");
    QTest::newRow("1251 Ukrainian yi") << QByteArray("windows-1251") << QStringLiteral("Її")
                                       << QByteArray::fromHex("afbf");
    QTest::newRow("utf-8 umlauts") << QByteArray("utf-8") << QStringLiteral("Grüße")
                                   << QByteArray::fromHex("4772c3bcc39f65");
    // The emoji is two UTF-16 units in the QString but one character, hence a single four-byte
    // sequence, f0 9f 98 80.
    QTest::newRow("utf-8 emoji") << QByteArray("utf-8") << QStringLiteral("ok 😀")
                                 << QByteArray::fromHex("6f6b20f09f9880");
    // Many decoders swallow a leading mark; here ef bb bf must come back as U+FEFF, and encoding
    // must write it again.
    QTest::newRow("utf-8 leading byte order mark kept")
        << QByteArray("utf-8") << QStringLiteral("\uFEFFx") << QByteArray::fromHex("efbbbf78");
    QTest::newRow("empty") << QByteArray("windows-1252") << QString() << QByteArray();
}

void TestPlayersCodePage::converts()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);

    const PlayersCodePage cp = page(codePage.constData());
    // Each direction is checked against the table, not against the other, so two errors that
    // cancel out would still show.
    QCOMPARE(bytes(cp.encode(text)).toHex(' '), wire.toHex(' '));
    QCOMPARE(cp.decode(view(wire)), text);
}

// The code page's own substitution (ICU's): one 0x1A per character it cannot hold; characters
// that are invisible anyway (zero-width space, U+FEFF) are left out instead.
void TestPlayersCodePage::substitutesUnmappable_data()
{
    QTest::addColumn<QByteArray>("codePage");
    QTest::addColumn<QString>("text");
    QTest::addColumn<QByteArray>("wire");

    // The literal is split because a \x escape takes in every hex digit that follows: "\x1ab"
    // would be one escape, not 0x1A and a b.
    QTest::newRow("1252 CJK") << QByteArray("windows-1252") << QStringLiteral("a中b")
                              << QByteArray("a\x1a"
                                            "b");
    // Substitution counts characters, not UTF-16 units: the surrogate pair gives one 0x1A, not
    // two.
    QTest::newRow("1252 emoji is one byte") << QByteArray("windows-1252") << QStringLiteral("a😀b")
                                            << QByteArray("a\x1a"
                                                          "b");
    QTest::newRow("1252 Cyrillic") << QByteArray("windows-1252") << QStringLiteral("Да") << QByteArray("\x1a\x1a");
    // Both ü and ß are missing from windows-1251, so two substitutes stand in a row. The e is a
    // hex digit too, hence the split.
    QTest::newRow("1251 umlaut") << QByteArray("windows-1251") << QStringLiteral("Grüße")
                                 << QByteArray("Gr\x1a\x1a"
                                               "e");
    // The euro sign has its place at 0x80 in this code page, while the yen sign becomes 1a.
    QTest::newRow("1250 euro kept, yen lost")
        << QByteArray("windows-1250") << QStringLiteral("€¥") << QByteArray::fromHex("801a");
    // Half a surrogate pair is no character, yet it gets its own 0x1A and the letters around it
    // stay.
    QTest::newRow("1252 lone surrogate") << QByteArray("windows-1252")
                                         << QStringLiteral("a") + QChar(0xd800) + QStringLiteral("b")
                                         << QByteArray("a\x1a"
                                                       "b");
    QTest::newRow("1252 invisible characters dropped")
        << QByteArray("windows-1252") << QStringLiteral("a\u200Bb\uFEFFc") << QByteArray("abc");
}

void TestPlayersCodePage::substitutesUnmappable()
{
    QFETCH(QByteArray, codePage);
    QFETCH(QString, text);
    QFETCH(QByteArray, wire);

    // Encoding only: a substitute no longer tells which character it replaced, so there is no way
    // back to check.
    QCOMPARE(bytes(page(codePage.constData()).encode(text)).toHex(' '), wire.toHex(' '));
}

// Names and texts from the players pass through the window and back: no byte may change on the
// way, also those the code page leaves unassigned (0x81, 0x8D, 0x8F, 0x90, 0x9D in windows-1252).
void TestPlayersCodePage::everyByteSurvivesARoundTrip_data()
{
    // UTF-8 has no row, since a single byte from 0x80 up is not valid there and could not survive.
    QTest::addColumn<QByteArray>("codePage");
    QTest::newRow("windows-1252") << QByteArray("windows-1252");
    QTest::newRow("windows-1250") << QByteArray("windows-1250");
    QTest::newRow("windows-1251") << QByteArray("windows-1251");
}

void TestPlayersCodePage::everyByteSurvivesARoundTrip()
{
    QFETCH(QByteArray, codePage);

    QByteArray all;
    // The counter is an int because a char cannot reach 256 and the loop would not end.
    for (int b = 0; b < 256; ++b)
        all.append(char(b));
    const PlayersCodePage cp = page(codePage.constData());
    const QString text = cp.decode(view(all));
    // One UTF-16 unit for each byte: none dropped, none merged with its neighbour.
    QCOMPARE(text.size(), 256);
    // Unassigned bytes must not decode to U+FFFD, which would make them all alike and lose their
    // values.
    QVERIFY(!text.contains(QChar::ReplacementCharacter));
    QCOMPARE(bytes(cp.encode(text)).toHex(' '), all.toHex(' '));
}

void TestPlayersCodePage::invalidUtf8DecodesToReplacement()
{
    const PlayersCodePage cp = page("utf-8");
    // The byte ff occurs nowhere in UTF-8; it alone is replaced, and the a and b around it stay.
    QCOMPARE(cp.decode(view(QByteArray("a\xff"
                                       "b"))),
             QStringLiteral("a\uFFFDb"));
    // c3 opens a two-byte sequence that never ends. Each call must finish its input, so the
    // incomplete rest becomes U+FFFD instead of being held back or lost.
    QCOMPARE(cp.decode(view(QByteArray("\xc3"))), QStringLiteral("\uFFFD"));
}

void TestPlayersCodePage::looksUpNames_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<QString>("canonical");  // empty: rejected

    QTest::newRow("windows-1252") << QStringLiteral("windows-1252") << QStringLiteral("windows-1252");
    // The name reported is the canonical one, not the spelling that was asked for.
    QTest::newRow("upper case") << QStringLiteral("WINDOWS-1252") << QStringLiteral("windows-1252");
    QTest::newRow("alias cp1252") << QStringLiteral("cp1252") << QStringLiteral("windows-1252");
    QTest::newRow("windows-1250") << QStringLiteral("Windows-1250") << QStringLiteral("windows-1250");
    QTest::newRow("windows-1251") << QStringLiteral("windows-1251") << QStringLiteral("windows-1251");
    QTest::newRow("utf-8") << QStringLiteral("utf-8") << QStringLiteral("UTF-8");
    QTest::newRow("unknown") << QStringLiteral("windows-9999") << QString();
    QTest::newRow("empty") << QString() << QString();
    // Read as a C string, this name would end at the NUL and pass for windows-1252; the whole
    // string must count.
    QTest::newRow("embedded NUL") << QStringLiteral("windows-1252") + QChar(0) + QStringLiteral("x") << QString();
    // Names are not trimmed before the lookup.
    QTest::newRow("trailing blank") << QStringLiteral("windows-1252 ") << QString();
    QTest::newRow("non-ASCII name") << QStringLiteral("windows-1252é") << QString();
    QTest::newRow("UTF-16 is not 8-bit") << QStringLiteral("UTF-16") << QString();
    QTest::newRow("UTF-32 is not 8-bit") << QStringLiteral("UTF-32") << QString();
    // IBM037 does use single bytes, but puts the letters elsewhere: A is 0xC1 there, not 0x41.
    QTest::newRow("EBCDIC is not ASCII") << QStringLiteral("IBM037") << QString();
}

void TestPlayersCodePage::looksUpNames()
{
    QFETCH(QString, name);
    QFETCH(QString, canonical);

    const std::optional<PlayersCodePage> found = PlayersCodePage::named(name);
    // An empty expected name means the lookup must find nothing.
    QCOMPARE(found.has_value(), !canonical.isEmpty());
    if (found)
        QCOMPARE(found->name(), canonical);
}

void TestPlayersCodePage::defaultIsAvailable()
{
    // The default goes through the same lookup as any other name, so it has to be one that named()
    // accepts.
    const std::optional<PlayersCodePage> found = PlayersCodePage::named(PlayersCodePage::defaultName());
    QVERIFY(found);
    QCOMPARE(found->name(), QStringLiteral("windows-1252"));
}

QTEST_GUILESS_MAIN(TestPlayersCodePage)
#include "tst_playerscodepage.moc"
