// SPDX-License-Identifier: GPL-3.0-or-later
// Keeping the peace, over real TCP connections to a relay in this process: bans by address and
// range turn connections away with one line, end the players they cover and lapse by the clock
// handed in; a muted player is heard by itself alone; nobody forges a line with a CR LF; and the
// bound on players per address. Players come from several loopback addresses (127.x.y.z).
#include <QtTest>

#include <vector>

#include "FrameClient.h"
#include "Refusals.h"
#include "RelayPlayers.h"
#include "TeamRelay.h"

using namespace quellmark;

namespace {

// In milliseconds, the unit of the test's clock and of a ban's sinceMs and untilMs.
constexpr std::int64_t Minute = 60 * 1000;

// Serves both ways: as what a client sends and as what a client is expected to receive.
QByteArray chat(const QByteArray &text)
{
    return FrameClient::frame('m', text);
}

// The parse result is dereferenced unchecked, so range has to be a valid address or range. With
// untilMs left at 0 the line told to the player names no remaining time, and with an empty reason
// it ends after the time without a colon.
Ban banOn(const char *range, const char *reason, std::int64_t sinceMs, std::int64_t untilMs = 0)
{
    Ban ban;
    ban.range = *AddressRange::parse(range);
    ban.reason = reason;
    ban.reasonForPlayers = reason;
    ban.by = "the operator";
    ban.sinceMs = sinceMs;
    ban.untilMs = untilMs;
    return ban;
}

}  // namespace

// Each test function, and each data row of one, runs against a fresh relay that init starts and
// cleanup destroys. Clients connect over loopback, and the tests compare the frames they receive,
// the relay's list of players and the events it reported. One object serves the whole run, so a
// field that cleanup leaves alone carries over to the next test.
class TestPeacekeeping : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void bannedAddressIsTurnedAway_data();
    void bannedAddressIsTurnedAway();
    void ipv6BanKeepsIPv4Players();
    void banEndsThePlayersItCovers();
    void banLapsesByItself();
    void mutedPlayerHearsItselfAlone();
    void noForgedLines_data();
    void noForgedLines();
    void broadcastKeepsItsLineBreaks();
    void boundPerAddress();
    void loopOfRefusalsIsLoggedInPart();

private:
    // A player from address that has had its greeting, named when name is given.
    FrameClient *join(const QString &from, const QByteArray &name = QByteArray());
    // The frames each player receives up to a marker broadcast, which proves nothing else came.
    QList<QByteArray> framesUntilMarker(FrameClient *player) { return framesUntilMarker({player}).front(); }
    // One list per player, in the order the players were given.
    QList<QList<QByteArray>> framesUntilMarker(std::initializer_list<FrameClient *> players);
    QStringList logged(RelayEvent::Kind kind) const;

    std::unique_ptr<TeamRelay> relay;
    std::vector<RelayEvent> events;
    // The relay reads this through the lambda set in init, so adding to it moves the relay's time
    // without waiting. It is not set back between tests, so a test has to count its times from the
    // current value rather than from this number.
    std::int64_t now = 1'800'000'000'000;
};

void TestPeacekeeping::init()
{
    relay = std::make_unique<TeamRelay>();
    // The clock is in place before listen, so no connection is judged by another one.
    relay->setWallClock([this] { return now; });
    connect(relay.get(), &TeamRelay::relayEvent, this, [this](const RelayEvent &event) { events.push_back(event); });
    // Port 0 lets the system pick a free port; the clients ask serverPort() for it.
    QVERIFY2(relay->listen(0), qPrintable(relay->startError()));
}

void TestPeacekeeping::cleanup()
{
    // The relay goes first: an event it reported while being destroyed would land in events, and
    // the clear after it keeps that out of the next test.
    relay.reset();
    events.clear();
}

// With a name, this returns after the new player has received a 'u' frame, so the name has reached
// the relay by then. Players who joined earlier get that list too, and a test that reads them
// frame by frame has to take it out first.
FrameClient *TestPeacekeeping::join(const QString &from, const QByteArray &name)
{
    auto *player = new FrameClient(relay->serverPort(), relay.get(), QStringLiteral("127.0.0.1"), from);
    player->skipGreeting();
    if (!name.isEmpty()) {
        player->send(FrameClient::frame('n', name));
        player->nextStartingWith(FrameClient::frameStart('u'));
    }
    return player;
}

// Frames reach a player in the order they were sent, so whatever was sent before this call is read
// ahead of the marker. The marker itself is consumed and left out of the result, so an empty list
// means silence and the function can be called again.
QList<QList<QByteArray>> TestPeacekeeping::framesUntilMarker(std::initializer_list<FrameClient *> players)
{
    relay->broadcast("marker");
    QList<QList<QByteArray>> all;
    for (FrameClient *player : players) {
        // The reference is used up before the next emplace_back, which may move the lists.
        QList<QByteArray> &frames = all.emplace_back();
        for (QByteArray frame = player->next(); frame != chat("marker"); frame = player->next()) {
            // An empty frame stands for nothing received. The placeholder makes a comparison with
            // an empty list fail, and the break keeps the loop from going on without end.
            if (frame.isEmpty()) {
                frames << "(the marker never came)";
                break;
            }
            frames << frame;
        }
    }
    return all;
}

// Gives "address message" for each event of the kind, in the order reported.
QStringList TestPeacekeeping::logged(RelayEvent::Kind kind) const
{
    QStringList found;
    for (const RelayEvent &event : events)
        if (event.kind == kind)
            found << QString::fromStdString(event.address) + ' ' + event.message;
    return found;
}

void TestPeacekeeping::bannedAddressIsTurnedAway_data()
{
    QTest::addColumn<QString>("ban");
    QTest::addColumn<QString>("from");
    QTest::addColumn<bool>("refused");

    QTest::newRow("the address") << "127.0.2.9"
                                 << "127.0.2.9" << true;
    QTest::newRow("the next address") << "127.0.2.9"
                                      << "127.0.2.10" << false;
    QTest::newRow("range first") << "127.0.2.0/24"
                                 << "127.0.2.0" << true;
    QTest::newRow("range last") << "127.0.2.0/24"
                                << "127.0.2.255" << true;
    QTest::newRow("just below the range") << "127.0.2.0/24"
                                          << "127.0.1.255" << false;
    QTest::newRow("just above the range") << "127.0.2.0/24"
                                          << "127.0.3.0" << false;
}

void TestPeacekeeping::bannedAddressIsTurnedAway()
{
    QFETCH(QString, ban);
    QFETCH(QString, from);
    QFETCH(bool, refused);
    FrameClient *watcher = join("127.0.0.1", "Watcher");
    relay->ban(banOn(ban.toLatin1().constData(), "spamming", now));

    FrameClient comer(relay->serverPort(), nullptr, "127.0.0.1", from);
    // As a client does, it names itself at once: the line saying why still reaches it.
    QVERIFY(comer.waitConnected());
    comer.send(FrameClient::frame('n', "Mallory"));
    if (!refused) {
        comer.skipGreeting();
        // The watcher and the newcomer; a player counts here before it has a name.
        QCOMPARE(relay->players().size(), std::size_t(2));
        QVERIFY(logged(RelayEvent::Kind::Refused).isEmpty());
        return;
    }
    // One line saying why, then the end of the stream; nothing else.
    QVERIFY(comer.waitClosedByServer());
    QCOMPARE(comer.received, QList<QByteArray>{chat("You are banned from this server: spamming")});
    // Listed nowhere, and nobody heard of it.
    QCOMPARE(registeredPlayers(*relay), QStringList{"Watcher (127.0.0.1)"});
    QCOMPARE(framesUntilMarker(watcher), QList<QByteArray>());
    QCOMPARE(logged(RelayEvent::Kind::Refused).size(), 1);
    QVERIFY2(logged(RelayEvent::Kind::Refused).first().startsWith(from + " banned: " + ban),
             qPrintable(logged(RelayEvent::Kind::Refused).first()));
    QVERIFY(!std::any_of(events.begin(), events.end(), [](const RelayEvent &event) {
        return event.kind == RelayEvent::Kind::Connected && event.address != "127.0.0.1";
    }));
}

// Uses a relay of its own that listens on the IPv6 wildcard. That relay is not given the test's
// clock, which does not matter for a ban without an end. Where the machine lacks IPv6 the test is
// skipped instead of failing.
void TestPeacekeeping::ipv6BanKeepsIPv4Players()
{
    TeamRelay both;
    if (!both.listen(0, "::"))
        QSKIP("no IPv6 here");
    Ban ban = banOn("::1", "v6", now);
    both.ban(ban);
    FrameClient v6(both.serverPort(), nullptr, "::1");
    if (!v6.waitConnected())
        QSKIP("no IPv6 loopback here");
    QVERIFY(v6.waitClosedByServer());
    QCOMPARE(v6.received, QList<QByteArray>{chat("You are banned from this server: v6")});
    // An IPv4 player of the same server shows and is matched as IPv4.
    FrameClient v4(both.serverPort(), nullptr, "127.0.0.1");
    v4.skipGreeting();
    QCOMPARE(registeredPlayers(both), QStringList{"(unnamed) (127.0.0.1)"});
}

void TestPeacekeeping::banEndsThePlayersItCovers()
{
    FrameClient *stays = join("127.0.0.1", "Stays");
    FrameClient *first = join("127.0.0.5", "Mallory");
    FrameClient *second = join("127.0.0.5", "Mallory2");
    // Waits for the list with all three names, so that the next frames read from this player are
    // those caused by the ban.
    stays->nextStartingWith(
        FrameClient::frame('u', "Stays (127.0.0.1)\r\nMallory (127.0.0.5)\r\nMallory2 (127.0.0.5)\r\n"));

    // ban returns how many connected players it ended.
    QCOMPARE(relay->ban(banOn("127.0.0.5", "", now, now + 60 * Minute)), std::size_t(2));
    for (FrameClient *banned : {first, second}) {
        QCOMPARE(banned->nextStartingWith(FrameClient::frameStart('m')),
                 chat("You are banned from this server for another 1 h."));
        QVERIFY(banned->waitClosedByServer());
    }
    // The players are ended one after the other and each departure sends its own list, so the one
    // who stays first sees Mallory gone and then Mallory2.
    QCOMPARE(stays->next(), FrameClient::frame('u', "Stays (127.0.0.1)\r\nMallory2 (127.0.0.5)\r\n"));
    QCOMPARE(stays->next(), FrameClient::frame('u', "Stays (127.0.0.1)\r\n"));
    QCOMPARE(registeredPlayers(*relay), QStringList{"Stays (127.0.0.1)"});
    int bannedLeft = 0;
    // The source of each departure is the ban's "by" text as set in banOn.
    for (const RelayEvent &event : events)
        bannedLeft +=
            event.kind == RelayEvent::Kind::Left && event.reason == EndReason::Banned && event.source == "the operator";
    QCOMPARE(bannedLeft, 2);
}

void TestPeacekeeping::banLapsesByItself()
{
    relay->ban(banOn("127.0.0.7", "cool off", now, now + 15 * Minute));
    now += 14 * Minute;
    FrameClient early(relay->serverPort(), nullptr, "127.0.0.1", "127.0.0.7");
    QVERIFY(early.waitClosedByServer());
    // 14 of the 15 minutes have passed, which leaves 1.
    QCOMPARE(early.received, QList<QByteArray>{chat("You are banned from this server for another 1 min: cool off")});

    // Its time is up: the address joins again, before anything took the ban out.
    now += 1 * Minute;
    // The clock now equals untilMs exactly: the end of a ban is the first moment it no longer
    // covers.
    FrameClient later(relay->serverPort(), nullptr, "127.0.0.1", "127.0.0.7");
    later.skipGreeting();
    QCOMPARE(relay->players().size(), std::size_t(1));
    // The lapsed ban is still stored although it turns nobody away; lapseBans is what removes it,
    // and it returns what it removed.
    QCOMPARE(relay->bans().bans().size(), std::size_t(1));
    const std::vector<Ban> lapsed = relay->lapseBans();
    QCOMPARE(lapsed.size(), std::size_t(1));
    QCOMPARE(lapsed.front().reason, std::string("cool off"));
    QVERIFY(relay->bans().empty());
}

void TestPeacekeeping::mutedPlayerHearsItselfAlone()
{
    FrameClient *other = join("127.0.0.1", "Ann");
    FrameClient *troll = join("127.0.0.1", "Troll");
    // Takes out the list sent when Troll was named, which would otherwise count as a frame in the
    // check below.
    other->nextStartingWith(FrameClient::frameStart('u'));
    // The latest to join is last in players(), so this is Troll's number.
    const quint64 number = relay->players().back().number();
    QVERIFY(relay->setMuted(number, true, "the operator"));
    QVERIFY(relay->players().back().muted());
    // A number that belongs to no player changes nothing and gives false.
    QVERIFY(!relay->setMuted(number + 100, true, "the operator"));

    troll->send(chat("buy gold"));
    // Troll gets its line back in the usual form, so nothing in the frame tells it that it is
    // muted.
    QCOMPARE(troll->next(), chat("Troll:buy gold"));
    // Its names are not taken: nobody gets a list.
    troll->send(FrameClient::frame('n', "Ann"));
    QCOMPARE(framesUntilMarker({other, troll}), (QList<QList<QByteArray>>{{}, {}}));
    QCOMPARE(registeredPlayers(*relay), (QStringList{"Ann (127.0.0.1)", "Troll (127.0.0.1)"}));
    // The line is still reported to the operator's side, marked as muted.
    const auto muted = std::find_if(events.begin(), events.end(),
                                    [](const RelayEvent &event) { return event.kind == RelayEvent::Kind::Chat; });
    QVERIFY(muted != events.end() && muted->muted && muted->text == "Troll:buy gold");
    QVERIFY(std::any_of(events.begin(), events.end(), [](const RelayEvent &event) {
        return event.kind == RelayEvent::Kind::NameNotTaken && event.name == "Ann";
    }));

    // Unmuted, it is heard again.
    QVERIFY(relay->setMuted(number, false, "the operator"));
    troll->send(chat("sorry"));
    QCOMPARE(other->next(), chat("Troll:sorry"));
}

// Each byte below 0x20 becomes one space and the length stays the same, so CR LF turns into two
// spaces. This holds for the name as well as the text, since both end up in the relayed line.
void TestPeacekeeping::noForgedLines_data()
{
    QTest::addColumn<QByteArray>("playerName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("relayed");

    QTest::newRow("CR LF in the text") << QByteArray("Mallory") << QByteArray("hi\r\nOperator:the host is evil:27015")
                                       << chat("Mallory:hi  Operator:the host is evil:27015");
    QTest::newRow("CR LF in the name") << QByteArray("Mal\r\nAnn") << QByteArray("hi") << chat("Mal  Ann:hi");
    // Tab and escape become spaces, while "[31m" and the byte 0x7f pass unchanged.
    QTest::newRow("every control byte") << QByteArray("\x01\x1f") << QByteArray("\t\x1b[31m\x7f")
                                        << chat("  :  [31m\x7f");
    QTest::newRow("0xFF and code page bytes kept")
        << QByteArray("J\xfcrgen") << QByteArray("\xff\xe4") << chat("J\xfcrgen:\xff\xe4");
}

void TestPeacekeeping::noForgedLines()
{
    QFETCH(QByteArray, playerName);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, relayed);
    FrameClient *other = join("127.0.0.1", "Other");
    FrameClient *sender = join("127.0.0.1", playerName);
    // Without this, the list announcing the sender would be the next frame read here instead of
    // the chat line.
    other->nextStartingWith(FrameClient::frameStart('u'));
    sender->send(chat(text));
    QCOMPARE(sender->next(), relayed);
    QCOMPARE(other->next(), relayed);
}

// A broadcast is not put through the replacement that players' lines get, and it carries no name
// in front.
void TestPeacekeeping::broadcastKeepsItsLineBreaks()
{
    FrameClient *player = join("127.0.0.1", "Ann");
    QVERIFY(relay->broadcast("line one\r\nline two", "the operator"));
    QCOMPARE(player->next(), chat("line one\r\nline two"));
}

void TestPeacekeeping::boundPerAddress()
{
    relay->setMaxPerAddress(2);
    FrameClient *first = join("127.0.0.3");
    join("127.0.0.3");
    join("127.0.0.4");  // another address has a bound of its own

    FrameClient third(relay->serverPort(), nullptr, "127.0.0.1", "127.0.0.3");
    QVERIFY(third.waitClosedByServer());
    QCOMPARE(third.received,
             QList<QByteArray>{
                 chat("Too many connections from your address: this server takes at most 2 from one address.")});
    QCOMPARE(relay->players().size(), std::size_t(3));
    QCOMPARE(logged(RelayEvent::Kind::Refused).size(), 1);

    // Once one of them has gone, the address may join again.
    first->socket.disconnectFromHost();
    // The relay learns of the disconnect through the event loop, so the count is polled until it
    // drops from 3 to 2.
    QTRY_COMPARE(relay->players().size(), std::size_t(2));
    FrameClient fourth(relay->serverPort(), nullptr, "127.0.0.1", "127.0.0.3");
    fourth.skipGreeting();
    QCOMPARE(relay->players().size(), std::size_t(3));
}

void TestPeacekeeping::loopOfRefusalsIsLoggedInPart()
{
    // An address reconnecting in a loop: each connection is told why, the log has a bounded
    // number of lines for them.
    relay->ban(banOn("127.0.0.8", "loop", now));
    for (int i = 0; i < Refusals::ReportsPerWindow + 5; ++i) {
        FrameClient comer(relay->serverPort(), nullptr, "127.0.0.1", "127.0.0.8");
        QVERIFY(comer.waitClosedByServer());
        QCOMPARE(comer.received, QList<QByteArray>{chat("You are banned from this server: loop")});
    }
    // The last five clients were told the reason like the others but added no Refused event.
    QCOMPARE(logged(RelayEvent::Kind::Refused).size(), Refusals::ReportsPerWindow);
}

QTEST_GUILESS_MAIN(TestPeacekeeping)
#include "tst_peacekeeping.moc"
