// SPDX-License-Identifier: GPL-3.0-or-later
// Addresses and ranges as bans name them: what reads as one, its canonical text, and which
// players' addresses it covers.
#include <QtTest>

#include "AddressRange.h"

using quellmark::AddressRange;

// Runs AddressRange over tables of texts: one pair of slots checks what parse() accepts and the
// text() it gives back, the other what contains() says of a player's address. Qt Test calls the
// slot ending in _data first and then its partner once for each row. QFETCH takes the row's values
// by column name, so names and types in the two slots have to agree. Rows share no state, since
// each parses its own texts; a new case needs only a new row.
class TestAddressRange : public QObject
{
    Q_OBJECT
private slots:
    void parse_data();
    void parse();
    void contains_data();
    void contains();
};

// Each row pairs an input with the text it must come back as, and an empty second value stands for
// a refusal. The accepted rows pin the canonical form: host bits cleared, a full-length prefix
// dropped, IPv6 in lower case without leading zeros and with one zero run shortened.
void TestAddressRange::parse_data()
{
    QTest::addColumn<QString>("text");
    QTest::addColumn<QString>("canonical");  // empty: not an address or range

    QTest::newRow("ipv4 address") << "192.0.2.7"
                                  << "192.0.2.7";
    QTest::newRow("ipv4 /32 is the address") << "192.0.2.7/32"
                                             << "192.0.2.7";
    QTest::newRow("ipv4 /24") << "192.0.2.0/24"
                              << "192.0.2.0/24";
    QTest::newRow("ipv4 host bits cleared") << "192.0.2.77/24"
                                            << "192.0.2.0/24";
    // A /27 keeps three bits of the last byte: 255 is 11111111, and 11100000 is 224.
    QTest::newRow("ipv4 odd prefix clears part of a byte") << "192.0.2.255/27"
                                                           << "192.0.2.224/27";
    QTest::newRow("ipv4 /0 is every ipv4 address") << "203.0.113.9/0"
                                                   << "0.0.0.0/0";
    QTest::newRow("ipv4 prefix 33") << "192.0.2.0/33"
                                    << "";
    QTest::newRow("ipv4 three parts") << "192.0.2"
                                      << "";
    QTest::newRow("ipv4 five parts") << "192.0.2.7.1"
                                     << "";
    QTest::newRow("ipv4 part over 255") << "192.0.2.256"
                                        << "";
    // A leading zero makes the text invalid; it is neither dropped nor read as octal. The row for
    // /024 holds prefixes to the same rule.
    QTest::newRow("ipv4 leading zero") << "192.0.2.07"
                                       << "";
    QTest::newRow("ipv4 empty part") << "192..2.7"
                                     << "";
    QTest::newRow("ipv4 trailing dot") << "192.0.2.7."
                                       << "";
    // parse() does not trim: one trailing blank is enough for a refusal.
    QTest::newRow("ipv4 blank") << "192.0.2.7 "
                                << "";
    QTest::newRow("empty prefix") << "192.0.2.0/"
                                  << "";
    QTest::newRow("prefix with a leading zero") << "192.0.2.0/024"
                                                << "";
    QTest::newRow("prefix not a number") << "192.0.2.0/x"
                                         << "";
    QTest::newRow("empty") << ""
                           << "";
    QTest::newRow("a name") << "example.org"
                            << "";
    QTest::newRow("ipv6 full") << "2001:0DB8:0000:0000:0000:ff00:0042:8329"
                               << "2001:db8::ff00:42:8329";
    QTest::newRow("ipv6 compressed") << "2001:db8::1"
                                     << "2001:db8::1";
    QTest::newRow("ipv6 /64") << "2001:db8:5:6::/64"
                              << "2001:db8:5:6::/64";
    QTest::newRow("ipv6 host bits cleared") << "2001:db8:5:6:7:8:9:a/64"
                                            << "2001:db8:5:6::/64";
    QTest::newRow("ipv6 loopback") << "::1"
                                   << "::1";
    QTest::newRow("ipv6 all zero") << "::"
                                   << "::";
    // The zero runs are two and three groups long; only the longer one becomes ::, because a
    // second :: would leave the lengths of both open.
    QTest::newRow("ipv6 longest zero run compressed") << "1:0:0:2:0:0:0:3"
                                                      << "1:0:0:2::3";
    // Both runs have two groups, and the tie goes to the left one, so that one address has one
    // text.
    QTest::newRow("ipv6 first of equal zero runs compressed") << "1:0:0:2:3:0:0:4"
                                                              << "1::2:3:0:0:4";
    QTest::newRow("ipv6 single zero group not compressed") << "1:2:3:4:5:6:0:8"
                                                           << "1:2:3:4:5:6:0:8";
    // Seven groups are written, so :: fills in a single zero. It is accepted on input, but the
    // output spells the zero out, as in the row above.
    QTest::newRow("ipv6 :: for one group") << "1:2:3::5:6:7:8"
                                           << "1:2:3:0:5:6:7:8";
    // The dotted tail fills the last two groups: 192.0 is c000, and 2.33 is 0221, written 221.
    QTest::newRow("ipv6 with ipv4 tail") << "64:ff9b::192.0.2.33"
                                         << "64:ff9b::c000:221";
    QTest::newRow("ipv4-mapped is the ipv4 address") << "::ffff:192.0.2.7"
                                                     << "192.0.2.7";
    // The mapped form has 96 fixed bits before the IPv4 address, so /120 becomes 120 - 96 = /24.
    QTest::newRow("ipv4-mapped range is the ipv4 range") << "::ffff:192.0.2.0/120"
                                                         << "192.0.2.0/24";
    // A /80 ends before the ffff group, which is bits 81 to 96. Clearing host bits wipes that
    // group, so what is left no longer marks an IPv4 address.
    QTest::newRow("ipv4-mapped below /96 stays ipv6") << "::ffff:0:0/80"
                                                      << "::/80";
    QTest::newRow("ipv6 prefix 129") << "::1/129"
                                     << "";
    QTest::newRow("ipv6 two ::") << "1::2::3"
                                 << "";
    QTest::newRow("ipv6 triple colon") << "1:::2"
                                       << "";
    QTest::newRow("ipv6 nine groups") << "1:2:3:4:5:6:7:8:9"
                                      << "";
    QTest::newRow("ipv6 seven groups without ::") << "1:2:3:4:5:6:7"
                                                  << "";
    // With eight groups written, :: has no group left to stand for.
    QTest::newRow("ipv6 eight groups and ::") << "1:2:3:4::5:6:7:8"
                                              << "";
    QTest::newRow("ipv6 group of five digits") << "1:22222::"
                                               << "";
    QTest::newRow("ipv6 not hex") << "2001:db8::g"
                                  << "";
    QTest::newRow("ipv6 leading single colon") << ":1::2"
                                               << "";
    QTest::newRow("ipv6 trailing single colon") << "1::2:"
                                                << "";
    // A dotted part stands for the last 32 bits, so nothing may follow it, not even the :: of the
    // next row.
    QTest::newRow("ipv6 ipv4 tail not last") << "::1.2.3.4:5"
                                             << "";
    QTest::newRow("ipv6 ipv4 before ::") << "1.2.3.4::"
                                         << "";
    // The zone index names a network interface and is no part of the 128 address bits. The whole
    // text is refused; the index is not cut off.
    QTest::newRow("ipv6 zone index") << "fe80::1%eth0"
                                     << "";
}

// Checks acceptance first and the canonical text second, then parses that text again, so that a
// range written out and read back stays equal.
void TestAddressRange::parse()
{
    QFETCH(QString, text);
    QFETCH(QString, canonical);
    const std::optional<AddressRange> range = AddressRange::parse(text.toStdString());
    // A refusal has to match an empty canonical column, and a result a filled one. QCOMPARE leaves
    // the slot on a mismatch, so past this line a missing range is an expected refusal.
    QCOMPARE(range.has_value(), !canonical.isEmpty());
    if (!range)
        return;
    QCOMPARE(QString::fromStdString(range->text()), canonical);
    // The canonical text reads back as the same range.
    QVERIFY(AddressRange::parse(range->text()) == range);
}

// The address is handed over as text too, so the rows also cover texts that contains() has to turn
// down itself.
void TestAddressRange::contains_data()
{
    QTest::addColumn<QString>("range");
    QTest::addColumn<QString>("address");
    QTest::addColumn<bool>("covered");

    QTest::newRow("same ipv4 address") << "192.0.2.7"
                                       << "192.0.2.7" << true;
    QTest::newRow("other ipv4 address") << "192.0.2.7"
                                        << "192.0.2.8" << false;
    QTest::newRow("/24 first") << "192.0.2.0/24"
                               << "192.0.2.0" << true;
    QTest::newRow("/24 last") << "192.0.2.0/24"
                              << "192.0.2.255" << true;
    // This row and the next sit one address outside either end of the /24, next to the two edge
    // rows above.
    QTest::newRow("/24 just below") << "192.0.2.0/24"
                                    << "192.0.1.255" << false;
    QTest::newRow("/24 just above") << "192.0.2.0/24"
                                    << "192.0.3.0" << false;
    QTest::newRow("/27 inside") << "192.0.2.224/27"
                                << "192.0.2.250" << true;
    // 224/27 covers 224 to 255. 223 is 11011111 and differs in the third bit, so a comparison of
    // whole bytes alone would not do.
    QTest::newRow("/27 outside in the same byte") << "192.0.2.224/27"
                                                  << "192.0.2.223" << false;
    QTest::newRow("/0 covers every ipv4") << "0.0.0.0/0"
                                          << "203.0.113.9" << true;
    // A /0 fixes no bits, yet the address family still has to match; the next row checks the other
    // direction.
    QTest::newRow("ipv4 range never covers ipv6") << "0.0.0.0/0"
                                                  << "2001:db8::1" << false;
    QTest::newRow("ipv6 range never covers ipv4") << "::/0"
                                                  << "192.0.2.7" << false;
    QTest::newRow("/64 inside") << "2001:db8:5:6::/64"
                                << "2001:db8:5:6:ffff:ffff:ffff:ffff" << true;
    // The fourth group, 7 against 6, lies within the 64 compared bits.
    QTest::newRow("/64 outside") << "2001:db8:5:7::/64"
                                 << "2001:db8:5:6::1" << false;
    QTest::newRow("ipv6 address written another way") << "2001:db8::1"
                                                      << "2001:0db8:0:0::0001" << true;
    QTest::newRow("mapped ban covers the ipv4 player") << "::ffff:192.0.2.7"
                                                       << "192.0.2.7" << true;
    // The /25 lies wholly inside the /24 and is refused all the same: contains() takes single
    // addresses, not ranges.
    QTest::newRow("a range is no player's address") << "192.0.2.0/24"
                                                    << "192.0.2.0/25" << false;
    QTest::newRow("garbage is no player's address") << "0.0.0.0/0"
                                                    << "" << false;
}

// Parses the range, then asks it about the address; a bad address has to give false, as contains()
// returns a plain bool.
void TestAddressRange::contains()
{
    QFETCH(QString, range);
    QFETCH(QString, address);
    QFETCH(bool, covered);
    const std::optional<AddressRange> parsed = AddressRange::parse(range.toStdString());
    // Stops the row if the range does not parse, since the next line dereferences it.
    QVERIFY(parsed);
    QCOMPARE(parsed->contains(address.toStdString()), covered);
}

QTEST_GUILESS_MAIN(TestAddressRange)
#include "tst_addressrange.moc"
