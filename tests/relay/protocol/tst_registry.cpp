// SPDX-License-Identifier: GPL-3.0-or-later
// The player registry: registration order, names, removal, the player list text and the
// audience rule.
#include <QtTest>

#include <deque>

#include "PlayerRegistry.h"

using namespace quellmark;

namespace {

// A registry over plain records, which the test keeps, as the relay keeps its players.
struct Registry : PlayerRegistry<Client>
{
    // The registry holds pointers to the records. Growing a deque at its end leaves earlier
    // elements where they are, so the returned pointer stays good; a vector could move them.
    Client *add(std::string address)
    {
        Client &record = records.emplace_back();
        record.Address = std::move(address);
        registerConnection(&record);
        return &record;
    }
    // Records are not erased when a player is removed, so the tests may still ask about a removed
    // pointer. An index here is the order of adding, not the position in the registry.
    std::deque<Client> records;
};

QByteArray listOf(const Registry &r)
{
    const std::string text = r.playerListText();
    return QByteArray(text.data(), qsizetype(text.size()));
}

}  // namespace

// inAudience is tested alone first, then through a registry. The later slots follow positions,
// names and the list text as players come, are renamed and go.
class TestRegistry : public QObject
{
    Q_OBJECT
private slots:
    void audienceRule_data();
    void audienceRule();
    void audienceOverRegistry();
    void orderAfterRemovals();
    void namesAndListLines_data();
    void namesAndListLines();
    void longNamesCutInTheList_data();
    void longNamesCutInTheList();
    void listFitsItsFrame_data();
    void listFitsItsFrame();
};

// In these rows flag 1 stands for unnamed players and 2 for named ones, so 3 covers both and 0
// nobody. An index equal to the position selects that player as well, and -1 matches no position.
void TestRegistry::audienceRule_data()
{
    QTest::addColumn<bool>("unnamed");
    QTest::addColumn<int>("position");
    QTest::addColumn<int>("flags");
    QTest::addColumn<int>("index");
    QTest::addColumn<bool>("selected");

    QTest::newRow("greeting reaches its connection") << true << 2 << 0 << 2 << true;
    // Position 1 is not index 2, and flags 0 add nobody.
    QTest::newRow("greeting skips the others") << false << 1 << 0 << 2 << false;
    QTest::newRow("nobody: flags 0, index -1") << true << 0 << 0 << -1 << false;
    QTest::newRow("everybody reaches unnamed") << true << 0 << 3 << -1 << true;
    QTest::newRow("everybody reaches named") << false << 5 << 3 << -1 << true;
    // The index adds a recipient and does not narrow the flags: position 5 is reached although the
    // index is 0.
    QTest::newRow("everybody whatever the index") << false << 5 << 3 << 0 << true;
    QTest::newRow("game host skips unnamed") << true << 0 << 2 << -1 << false;
    QTest::newRow("game host reaches named") << false << 0 << 2 << -1 << true;
    QTest::newRow("unnamed only skips named") << false << 0 << 1 << -1 << false;
    // Flag 2 alone would pass over an unnamed player, but position 1 equals index 1, and that is
    // enough.
    QTest::newRow("position overrides flags") << true << 1 << 2 << 1 << true;
}

void TestRegistry::audienceRule()
{
    QFETCH(bool, unnamed);
    QFETCH(int, position);
    QFETCH(int, flags);
    QFETCH(int, index);
    QFETCH(bool, selected);
    QCOMPARE(inAudience(unnamed, position, flags, index), selected);
}

void TestRegistry::audienceOverRegistry()
{
    Registry r;
    for (const char *address : {"10.0.0.10", "10.0.0.11", "10.0.0.12"})
        r.add(address);
    // Nothing has been removed yet, so records[1] is also position 1, the address ending in .11.
    r.rename(&r.records[1], "Bob");
    // Collects addresses in the order of delivery, so the comparisons check order and duplicates
    // along with the choice.
    const auto recipients = [&](int flags, int index) {
        QStringList addresses;
        r.forEachInAudience(flags, index, [&](const Client &c) { addresses << QString::fromStdString(c.Address); });
        return addresses;
    };
    // QCOMPARE is a macro and would split its arguments at the commas inside the braces; the outer
    // parentheses prevent that.
    QCOMPARE(recipients(3, -1), (QStringList{"10.0.0.10", "10.0.0.11", "10.0.0.12"}));
    QCOMPARE(recipients(2, -1), (QStringList{"10.0.0.11"}));
    QCOMPARE(recipients(0, 2), (QStringList{"10.0.0.12"}));
    QCOMPARE(recipients(2, 1), (QStringList{"10.0.0.11"}));  // selected twice, delivered once
    QCOMPARE(r.namedCount(), std::size_t(1));
}

// Positions close up after a removal. With one gone, two, three and four stand at 0, 1 and 2; with
// three gone as well, four moves to 1.
void TestRegistry::orderAfterRemovals()
{
    Registry r;
    Client *one = r.add("10.0.0.1");
    Client *two = r.add("10.0.0.2");
    Client *three = r.add("10.0.0.3");
    Client *four = r.add("10.0.0.4");
    QVERIFY(r.remove(one));
    QCOMPARE(r.FindClient(two), 0);
    QVERIFY(r.remove(three));
    QCOMPARE(r.FindClient(four), 1);
    // Removing a player who is no longer registered reports false and leaves the others in place,
    // as the list below confirms.
    QVERIFY(!r.remove(three));
    QCOMPARE(r.FindClient(three), -1);
    QCOMPARE(r.FindClient(one), -1);
    QCOMPARE(listOf(r), QByteArray("(unnamed) (10.0.0.2)\r\n(unnamed) (10.0.0.4)\r\n"));
    // A record registered after removals finds its place too.
    Client *five = r.add("10.0.0.5");
    // Two and four hold 0 and 1, so the newcomer gets 2, although it is the fifth record added.
    QCOMPARE(r.FindClient(five), 2);
    QVERIFY(r.remove(two));
    QCOMPARE(r.FindClient(four), 0);
    QCOMPARE(r.FindClient(five), 1);
    QVERIFY(r.remove(four));
    QVERIFY(r.remove(five));
    QCOMPARE(listOf(r), QByteArray());
}

void TestRegistry::namesAndListLines_data()
{
    QTest::addColumn<QList<QByteArray>>("names");  // name messages of the one player, in order
    QTest::addColumn<QByteArray>("line");
    QTest::addColumn<QByteArray>("storedName");
    QTest::addColumn<bool>("unnamed");

    QTest::newRow("new connection") << QList<QByteArray>{} << QByteArray("(unnamed) (10.0.0.5)")
                                    << QByteArray("(unnamed)") << true;
    QTest::newRow("named") << QList<QByteArray>{"Bob"} << QByteArray("Bob (10.0.0.5)") << QByteArray("Bob") << false;
    // Whether a player is unnamed is a flag of its own, not read from the text: an empty name
    // clears it, and so does the literal "(unnamed)" in the next row.
    QTest::newRow("empty name counts as named")
        << QList<QByteArray>{""} << QByteArray(" (10.0.0.5)") << QByteArray() << false;
    QTest::newRow("named (unnamed) counts as named")
        << QList<QByteArray>{"(unnamed)"} << QByteArray("(unnamed) (10.0.0.5)") << QByteArray("(unnamed)") << false;
    QTest::newRow("second name replaces")
        << QList<QByteArray>{"Bob", "Al"} << QByteArray("Al (10.0.0.5)") << QByteArray("Al") << false;
    QTest::newRow("name kept untrimmed") << QList<QByteArray>{" Bob \xe4"} << QByteArray(" Bob \xe4 (10.0.0.5)")
                                         << QByteArray(" Bob \xe4") << false;
    // CR, LF and 0x1f each become one space in the list, which leaves two spaces before the
    // address: one from 0x1f and one from the line format. The stored name keeps its original
    // bytes.
    QTest::newRow("line breaks cannot forge lines")
        << QList<QByteArray>{"Eve\r\nAdmin (1.2.3.4)\x1f"} << QByteArray("Eve  Admin (1.2.3.4)  (10.0.0.5)")
        << QByteArray("Eve\r\nAdmin (1.2.3.4)\x1f") << false;
}

void TestRegistry::namesAndListLines()
{
    QFETCH(QList<QByteArray>, names);
    QFETCH(QByteArray, line);
    QFETCH(QByteArray, storedName);
    QFETCH(bool, unnamed);

    Registry r;
    // Another player comes first, so the one under test sits at position 1 and a rename that
    // touched the wrong record would show in the list.
    r.add("10.0.0.9");
    Client *player = r.add("10.0.0.5");
    for (const QByteArray &name : names)
        r.rename(player, std::string_view(name.constData(), size_t(name.size())));
    QCOMPARE(r.FindClient(player), 1);
    const Client &c = *r.Clients.at(1);
    QCOMPARE(QByteArray::fromStdString(c.Name), storedName);
    QCOMPARE(c.Unnamed, unnamed);
    QCOMPARE(listOf(r), "(unnamed) (10.0.0.9)\r\n" + line + "\r\n");
}

// The bound is 64 bytes of name, not characters. With utf8 set, a character that would cross it is
// left out whole.
void TestRegistry::longNamesCutInTheList_data()
{
    QTest::addColumn<QByteArray>("name");
    QTest::addColumn<bool>("utf8");
    QTest::addColumn<QByteArray>("shown");  // the name as the list line shows it

    const QByteArray a62(62, 'a'), a63(63, 'a'), a64(64, 'a');
    QTest::newRow("64 bytes shown whole") << a64 << false << a64;
    QTest::newRow("65 bytes cut to 64") << a64 + "b" << false << a64;
    QTest::newRow("1000 bytes cut to 64") << QByteArray(1000, 'n') << false << QByteArray(64, 'n');
    // 63 + 2 is 65 bytes. Without utf8 each byte counts as a character, so c3 stays and a4 goes;
    // the next row cuts the same name to 63.
    QTest::newRow("single-byte page: cut anywhere") << a63 + "\xc3\xa4" << false << a63 + "\xc3";
    QTest::newRow("utf8: two-byte character across the bound left out") << a63 + "\xc3\xa4" << true << a63;
    // The character fills bytes 63 and 64 and is complete, so just the "z" is dropped.
    QTest::newRow("utf8: character ending at the bound kept") << a62 + "\xc3\xa4z" << true << a62 + "\xc3\xa4";
    QTest::newRow("utf8: three-byte character across the bound left out") << a62 + "\xe2\x82\xac" << true << a62;
    // 61 + 4 is 65: one byte too many costs all four.
    QTest::newRow("utf8: four-byte character across the bound left out")
        << QByteArray(61, 'a') + "\xf0\x9f\x98\x80" << true << QByteArray(61, 'a');
    QTest::newRow("utf8: short name of multi-byte characters whole")
        << QByteArray("J\xc3\xbcrgen") << true << QByteArray("J\xc3\xbcrgen");
    // Blanking replaces byte for byte, so the two spaces count towards the bound and leave room
    // for 62 of the 70 letters.
    QTest::newRow("line breaks blanked within the bound")
        << "\r\n" + QByteArray(70, 'e') << false << "  " + QByteArray(62, 'e');
}

void TestRegistry::longNamesCutInTheList()
{
    QFETCH(QByteArray, name);
    QFETCH(bool, utf8);
    QFETCH(QByteArray, shown);

    Registry r;
    r.rename(r.add("10.0.0.5"), std::string_view(name.constData(), size_t(name.size())));
    const std::string text = r.playerListText(utf8);
    QCOMPARE(QByteArray::fromStdString(text), shown + " (10.0.0.5)\r\n");
    // The record keeps the name as sent.
    QCOMPARE(QByteArray::fromStdString(r.Clients.front()->Name), name);
}

// Besides the name a line takes 2 + 15 + 1 + 2 = 20 bytes, and the list may fill at most
// MaxFrameText bytes.
void TestRegistry::listFitsItsFrame_data()
{
    QTest::addColumn<int>("players");
    QTest::addColumn<int>("nameBytes");
    QTest::addColumn<int>("linesSent");

    // A line is the name, " (", the address of 15 characters, ")" and CR LF.
    QTest::newRow("short team, whole") << 3 << 10 << 3;
    QTest::newRow("longest names: 12 lines of 84 bytes fit, the 13th not") << 40 << 64 << 12;
    // 28 + 20 is 48, and 21 lines make 1008. A 22nd would make 1056, so the next row still expects
    // 21.
    QTest::newRow("exactly one frame: 21 lines of 48 bytes are 1008") << 21 << 28 << 21;
    QTest::newRow("one line too many") << 22 << 28 << 21;
    // 5 + 20 is 25, and 40 lines make 1000; a 41st would reach 1025, past the 1021 bytes of text a
    // frame holds.
    QTest::newRow("a large team costs one frame") << 5000 << 5 << 40;
}

void TestRegistry::listFitsItsFrame()
{
    QFETCH(int, players);
    QFETCH(int, nameBytes);
    QFETCH(int, linesSent);

    Registry r;
    // Names run from 'a' to 'z' and start over, so neighbouring lines differ and the first line is
    // known to begin with 'a'.
    for (int i = 0; i < players; ++i)
        r.rename(r.add("192.168.100.200"), std::string(std::size_t(nameBytes), char('a' + i % 26)));
    const std::string text = r.playerListText();
    QVERIFY(text.size() <= MaxFrameText);
    // Each whole line holds one CR LF, so counting them counts the lines.
    QCOMPARE(QByteArray::fromStdString(text).count("\r\n"), linesSent);
    // Whole lines only, in registration order.
    QVERIFY(text.empty() || text.substr(text.size() - 2) == "\r\n");
    // The list has to lose lines at its end: had the earliest players been dropped, another letter
    // would stand here in the rows that are cut.
    QCOMPARE(text.substr(0, std::size_t(nameBytes)), std::string(std::size_t(nameBytes), 'a'));
}

QTEST_GUILESS_MAIN(TestRegistry)
#include "tst_registry.moc"
