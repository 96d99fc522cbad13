// SPDX-License-Identifier: GPL-3.0-or-later
// Each command of quellmark-ctl against a real server, through the real control socket, as the
// players see it: what reaches a named and an unnamed player, what the log says, and what the
// client prints.
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "ControlFixture.h"
#include "DesignedTexts.h"

namespace {
// Both constants are complete frames, so a test can compare them directly with what next() returns
// from a player's connection.
const QByteArray Running = FrameClient::frame('g', "3Running");
const QByteArray Waiting = FrameClient::frame('g', "2Waiting for players to connect");
QByteArray frame(char letter, const QByteArray &text)
{
    return FrameClient::frame(letter, text);
}
using Frames = QList<QByteArray>;
}  // namespace

// QtTest calls init() and cleanup() around every test function and every data row, so each case
// starts with a fresh server, an empty set of earlier commands and the same two players. Tests
// lean on the order in which init() connects them: Ann is player #1 and first in
// server->players(), the unnamed one is #2.
class TestControlCommands : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void commands_data();
    void commands();
    void welcomeGreetsNewcomers();
    void disconnectEndsThePlayer();
    void playersListing();
    void playersOverIpv6();
    void longNameKeepsTheTableNarrow();
    void charactersTheCodePageLacks_data();
    void charactersTheCodePageLacks();
    void statsCountFromTheRelay();
    void eventsFollowWhilePlayersChat();

private:
    // The frames a player received up to the marker the unnamed player sends, which proves
    // nothing else came.
    Frames framesUntilMarker(FrameClient &player);

    // Members are destroyed in reverse order, so with the fixture declared first both clients go
    // before the server they are connected to. cleanup() keeps the same order.
    std::unique_ptr<ControlFixture> fixture;
    std::unique_ptr<FrameClient> named;
    std::unique_ptr<FrameClient> unnamed;
};

void TestControlCommands::init()
{
    fixture = std::make_unique<ControlFixture>();
    QVERIFY(fixture->start());
    // Ann has to connect first: other tests take players().front() to be her and look for "player
    // #1" and "player #2" in the log.
    named = fixture->player("Ann");
    unnamed = fixture->player();
}

void TestControlCommands::cleanup()
{
    named.reset();
    unnamed.reset();
    fixture.reset();
}

// Call this after the unnamed player has sent "marker". The server relays that line to everybody,
// its sender included, and one connection keeps its order, so whatever a command sent earlier
// comes out before it. For "status waiting" the frames read are Waiting, then the marker, and the
// result is {Waiting}. The expected marker carries "(unnamed)", so it no longer matches once that
// player has taken a name.
Frames TestControlCommands::framesUntilMarker(FrameClient &player)
{
    const QByteArray marker = frame('m', "(unnamed):marker");
    Frames frames;
    for (QByteArray received = player.next(); received != marker; received = player.next()) {
        // An empty result means that no frame came. The text put in the list makes the caller's
        // comparison fail with a readable cause, and the break keeps the loop from waiting for
        // ever.
        if (received.isEmpty()) {
            frames << "(marker never came)";
            break;
        }
        frames << received;
    }
    return frames;
}

void TestControlCommands::commands_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("input");  // standard input of quellmark-ctl
    QTest::addColumn<Frames>("toNamed");
    QTest::addColumn<Frames>("toUnnamed");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("printed");  // in its standard output, or error when it failed
    QTest::addColumn<QString>("logged");  // in the event log afterwards; empty: nothing asked

    const QByteArray h("10.0.0.1:27015");
    // The typed parameters let the rows below write {} and braced lists, which operator<< of a
    // test row could not take. The values must be streamed in the order of the columns above.
    const auto row = [](const char *name, const QStringList &arguments, const QByteArray &input, const Frames &toNamed,
                        const Frames &toUnnamed, int exitCode, const QByteArray &printed, const QString &logged) {
        QTest::newRow(name) << arguments << input << toNamed << toUnnamed << exitCode << printed << logged;
    };
    row("status to another", {"status", "waiting"}, {}, {Waiting}, {Waiting}, 0, "status waiting sent to 2 players",
        "): status waiting");
    // A fresh server stands at looking, so this request changes nothing: no frame goes out and no
    // line is logged, yet the command succeeds.
    row("status already on sends nothing", {"status", "looking"}, {}, {}, {}, 0, "looking already; nothing sent", "");
    row("status shown", {"status"}, {}, {}, {}, 0, "looking\n", "");
    row("status unknown is a bad command line", {"status", "paused"}, {}, {}, {}, 2,
        "status takes at most one of running, waiting, looking", "");
    // Only the 'c' frame depends on having a name. Ann gets three frames, the address first and
    // then Running twice, while the unnamed player gets the two Running frames; hence "1 named of
    // 2 players".
    row("host: named hear it, everybody hears Running twice", {"host", QString::fromLatin1(h)}, {},
        {frame('c', h), Running, Running}, {Running, Running}, 0, "announced to 1 named of 2 players",
        "game host \"10.0.0.1:27015\" announced by " + ctlSource());
    row("host in the players' code page", {"host", "J\u00fcrgen:1"}, {}, {frame('c', "J\xfcrgen:1"), Running, Running},
        {Running, Running}, 0, "", CallerWords);
    row("host empty", {"host", ""}, {}, {frame('c', ""), Running, Running}, {Running, Running}, 0, "",
        "game host \"\" announced by " + ctlSource());
    // Of 300 bytes the frame takes 254, and the client reports the other 300 - 254 = 46. Cutting
    // is no failure, so the exit code stays 0.
    row("host cut at 254 bytes", {"host", QString(300, 'a')}, {}, {frame('c', QByteArray(254, 'a')), Running, Running},
        {Running, Running}, 0, "[46 bytes cut off: they did not fit the frame]", "announced by " + ctlSource());
    row("broadcast joins its words", {"broadcast", "hello", "world"}, {}, {frame('m', "hello world")},
        {frame('m', "hello world")}, 0, "sent to 2 players", "broadcast by " + ctlSource() + ": hello world");
    // The e with an acute accent has a place in windows-1252 and goes out as the byte E9. The
    // check mark has none and becomes the byte 1A.
    row("broadcast in the players' code page", {"broadcast", "h\u00e9llo \u2713"}, {}, {frame('m', "h\xe9llo \x1a")},
        {frame('m', "h\xe9llo \x1a")}, 0, "", "): broadcast");
    // After broadcast, a word that looks like an option is still text to send, unlike the --json
    // of players or stats.
    row("broadcast of an option's look", {"broadcast", "--json"}, {}, {frame('m', "--json")}, {frame('m', "--json")}, 0,
        "", "broadcast by " + ctlSource() + ": --json");
    // The input ends in a real byte FF followed by the four characters \x00, and the players must
    // get exactly these bytes. In the log the line end is written as \r\n and the backslash is
    // doubled, so the typed characters \x00 cannot be mistaken for an escaped zero byte.
    row("settings from standard input, bytes as they are", {"settings", "-"}, QByteArray("A\r\nB\xff\\x00"),
        {frame('s', "A\r\nB\xff\\x00")}, {frame('s', "A\r\nB\xff\\x00")}, 0, "settings sent to 2 players",
        "settings sent: A\\r\\nB\u00ff\\\\x00");
    // The server starts with these settings, so sending them again is no change and no frame goes
    // out.
    row("settings unchanged sends nothing", {"settings", "-"}, QByteArray(quellmark::DesignedSettingsText.data()), {},
        {}, 0, "settings unchanged; nothing sent", "");
    // Players already connected get nothing; welcomeGreetsNewcomers() covers the delivery to one
    // who joins later.
    row("welcome sends nothing now", {"welcome", "-"}, QByteArray("Hi\r\n"), {}, {}, 0, "for players who join",
        "welcome text for players who join from now on: Hi\\r\\n");
    // Exit code 1 means that a well-formed request was refused, here because nobody has the
    // number. The next two rows give no usable number at all, which is a bad command line and exit
    // code 2.
    row("disconnect of nobody", {"disconnect", "999"}, {}, {}, {}, 1, "no player #999 is connected", "");
    row("disconnect of a word is a bad command line", {"disconnect", "abc"}, {}, {}, {}, 2,
        "disconnect needs one player number", "");
    row("disconnect of a negative number is a bad command line", {"disconnect", "-1"}, {}, {}, {}, 2,
        "disconnect needs one player number", "");
    // With no state directory there is nothing to forget, but the command still succeeds and the
    // request is still logged.
    row("forget without a state directory", {"forget"}, {}, {}, {}, 0,
        "nothing is kept: the server runs without --state-dir", "): forget the kept state");
    row("help is the usage", {"help"}, {}, {}, {}, 0, "  events [-n LINES] [-f|--follow]", "");
    // This row and the next two check that the request works, sends the players nothing and leaves
    // no control socket line in the log. The exact output has tests of its own further down.
    row("players", {"players"}, {}, {}, {}, 0, "Ann", "");
    row("stats", {"stats"}, {}, {}, {}, 0, "chat_lines", "");
    row("events", {"events", "-n", "3"}, {}, {}, {}, 0, "named itself \"Ann\"", "");
}

void TestControlCommands::commands()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, input);
    QFETCH(Frames, toNamed);
    QFETCH(Frames, toUnnamed);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, printed);
    QFETCH(QString, logged);

    // The log already holds the lines from init(). Its length is kept so that the checks at the
    // end see just what this command added.
    const QStringList logBefore = fixture->logLines();
    const CtlResult result = fixture->ctl(arguments, input);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2((exitCode == 0 ? result.out : result.err).contains(printed), result.out + result.err);
    // Sent after the command has returned, so that the frames the command caused lie ahead of the
    // marker on both connections.
    unnamed->send(frame('m', "marker"));
    QCOMPARE(framesUntilMarker(*named), toNamed);
    QCOMPARE(framesUntilMarker(*unnamed), toUnnamed);

    const QStringList logAfter = fixture->logLines().mid(logBefore.size());
    const QString newLines = logAfter.join(QLatin1Char('\n'));
    if (logged.isEmpty())
        QVERIFY2(!newLines.contains(QLatin1String("control socket")), qPrintable(newLines));
    else
        QVERIFY2(newLines.contains(logged), qPrintable(newLines));
    // What the control socket does, it logs first, with who asked.
    if (newLines.contains(QLatin1String("control socket")))
        QVERIFY2(namesThisUser(logAfter.first()), qPrintable(newLines));
}

void TestControlCommands::welcomeGreetsNewcomers()
{
    QTemporaryFile file;
    QVERIFY(file.open());
    file.write("Hallo J\xfcrgen\r\n");
    // Closing writes the buffered bytes out, so that the client, a process of its own, can read
    // them. The file itself stays until the QTemporaryFile is destroyed.
    file.close();
    QCOMPARE(fixture->ctl({"welcome", file.fileName()}).exitCode, 0);
    // The greeting is not skipped here, because the welcome text is the first frame a newcomer
    // gets. The byte FC must come through unchanged.
    FrameClient newcomer(fixture->server->serverPort());
    QCOMPARE(newcomer.next(), frame('w', "Hallo J\xfcrgen\r\n"));
}

void TestControlCommands::disconnectEndsThePlayer()
{
    const QByteArray number = QByteArray::number(fixture->server->players().front().number());
    const CtlResult result = fixture->ctl({"disconnect", QString::fromLatin1(number)});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(QTest::qWaitFor([&] { return named->socket.state() == QAbstractSocket::UnconnectedState; }, 10000));
    // With Ann gone, the player list sent to the one who remains names just that player.
    QCOMPARE(unnamed->next(), frame('u', "(unnamed) (127.0.0.1)\r\n"));
    const QStringList log = fixture->logLines();
    // indexOf() with a regular expression matches whole lines, hence the leading ".*", and "#1" at
    // the end cannot match "#12". The user name is escaped because it may hold characters with a
    // meaning in a pattern, such as a backslash.
    const qsizetype asked =
        log.indexOf(QRegularExpression(".* control socket \\(" + QRegularExpression::escape(thisUser())
                                           + ", pid \\d+\\): disconnect player #" + number,
                                       QRegularExpression::CaseInsensitiveOption));
    QVERIFY2(asked >= 0, qPrintable(log.join('\n')));
    // The request and its effect must be neighbours in the log: first who asked, then the player
    // leaving.
    QVERIFY2(log.at(asked + 1).contains("player #" + number + " \"Ann\" (127.0.0.1:"), qPrintable(log.at(asked + 1)));
    QVERIFY(log.at(asked + 1).endsWith("left: disconnected by " + ctlSource()));
}

void TestControlCommands::playersListing()
{
    // A name with control bytes and a byte of the code page: shown visible, one line each.
    unnamed->send(frame('n', "B\tx\x01\xe9"));
    // The new player list shows that the server has taken the name. Without this wait the listing
    // below could still show the old one.
    QVERIFY(!named->nextStartingWith(FrameClient::frameStart('u')).isEmpty());

    const CtlResult table = fixture->ctl({"players"});
    QCOMPARE(table.exitCode, 0);
    const QList<QByteArray> lines = table.out.split('\n');
    // Five pieces: the heading, two players, the count, and the empty piece after the last line
    // end.
    QVERIFY2(lines.size() == 5 && lines.at(0).startsWith("#  NAME"), table.out);
    // The byte E9 of the players' code page is printed as UTF-8, C3 A9. The tab and the byte 01
    // appear as the escapes \t and \x01, so they cannot break the table.
    QVERIFY2(lines.at(2).contains("B\\tx\\x01\xc3\xa9"), table.out);
    QCOMPARE(lines.at(3), QByteArray("2 players"));

    const CtlResult json = fixture->ctl({"players", "--json"});
    QCOMPARE(json.exitCode, 0);
    QJsonParseError error;
    const QJsonArray players = QJsonDocument::fromJson(json.out, &error).array();
    QVERIFY2(error.error == QJsonParseError::NoError, json.out);
    QCOMPARE(players.size(), 2);
    const FrameClient *clients[] = {named.get(), unnamed.get()};
    const char *names[] = {"Ann", "B\\tx\\x01\u00e9"};
    for (int i = 0; i < 2; ++i) {
        const QJsonObject player = players.at(i).toObject();
        QCOMPARE(player.value("name").toString(), QString::fromUtf8(names[i]));
        QCOMPARE(player.value("named").toBool(), true);
        QCOMPARE(player.value("address").toString(), QStringLiteral("127.0.0.1"));
        // Over loopback the client's local port is the port the server sees, which ties each entry
        // to its own connection.
        QCOMPARE(player.value("port").toInt(), int(clients[i]->socket.localPort()));
        QCOMPARE(player.value("waiting").toInt(), 0);
        QVERIFY(QDateTime::fromString(player.value("connected").toString(), Qt::ISODate).isValid());
        QCOMPARE(player.value("number").toInteger(), qint64(fixture->server->players().at(i).number()));
    }
}

void TestControlCommands::playersOverIpv6()
{
    // The address of an IPv6 player in brackets, so that its colons do not run into the port's.
    ControlFixture v6;
    if (!v6.start({}, "::1"))
        QSKIP("this machine has no IPv6 loopback");
    FrameClient player(v6.server->serverPort(), nullptr, QStringLiteral("::1"));
    player.skipGreeting();
    const QString peer = QStringLiteral("[::1]:%1").arg(player.socket.localPort());
    QVERIFY(v6.logged(QStringLiteral("connected from ") + peer));

    const CtlResult table = v6.ctl({"players"});
    QCOMPARE(table.exitCode, 0);
    // The two spaces close the address column, so a port that merely begins with the same digits
    // does not match.
    QVERIFY2(table.out.split('\n').value(1).contains(peer.toUtf8() + "  "), table.out);
    const CtlResult json = v6.ctl({"players", "--json"});
    QCOMPARE(json.exitCode, 0);
    const QJsonObject row = QJsonDocument::fromJson(json.out).array().at(0).toObject();
    QCOMPARE(row.value("address").toString(), QStringLiteral("::1"));
    QCOMPARE(row.value("port").toInt(), int(player.socket.localPort()));
}

void TestControlCommands::longNameKeepsTheTableNarrow()
{
    unnamed->send(frame('n', QByteArray(1015, 'x')));
    QVERIFY(!named->nextStartingWith(FrameClient::frameStart('u')).isEmpty());
    const CtlResult table = fixture->ctl({"players"});
    QCOMPARE(table.exitCode, 0);
    const QList<QByteArray> lines = table.out.split('\n');
    QVERIFY2(lines.size() == 5, table.out);
    // The name column is 24 characters at most; the long name ends in an ellipsis there.
    for (const QByteArray &line : lines)
        QVERIFY2(QString::fromUtf8(line).size() < 100, line);
    // 23 letters and the ellipsis make 24 characters, then two spaces part the columns. The
    // ellipsis takes three bytes in UTF-8, which is why the width check above counts decoded
    // characters and not bytes.
    QVERIFY2(lines.at(2).contains(QByteArray(23, 'x') + "\u2026  127.0.0.1:"), lines.at(2));
    QVERIFY2(lines.at(1).startsWith("1  Ann                       127.0.0.1:"), lines.at(1));
    // Whole in JSON.
    const CtlResult json = fixture->ctl({"players", "--json"});
    // The quotes on both sides make this match the full 1015 letters and nothing shorter.
    QVERIFY2(json.out.contains('"' + QByteArray(1015, 'x') + '"'), json.out.left(200));
}

void TestControlCommands::charactersTheCodePageLacks_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<QByteArray>("sent");  // the frame everybody gets last
    QTest::addColumn<QByteArray>("warning");  // on standard error; empty: none at all

    // Three characters are replaced, and the warning lists them in UTF-8. The last one needs two
    // UTF-16 units but counts once and goes out as a single 1A. The literals are split because an
    // "e" or "d" right after \xdf or \xf3 would be read as a further hex digit.
    QTest::newRow("broadcast with three")
        << QStringList{"broadcast", "Gr\u00fc\u00dfe aus \u0141\u00f3d\u017a \U0001F3AE"}
        << frame('m',
                 "Gr\xfc\xdf"
                 "e aus \x1a\xf3"
                 "d\x1a \x1a")
        << QByteArray("quellmark-ctl: warning: 3 character(s) not in windows-1252: "
                      "\xc5\x81 \xc5\xba \xf0\x9f\x8e\xae; each goes out as "
                      "the byte 1A instead\n");
    // The unnamed player, whose frames are checked, gets no 'c' frame, so its last frame is
    // Running. The replaced character shows in the warning alone.
    QTest::newRow("host with one") << QStringList{"host", "\u0141odz:27015"} << Running
                                   << QByteArray("warning: 1 character(s) not in windows-1252: \xc5\x81;");
    QTest::newRow("broadcast the code page holds") << QStringList{"broadcast", "Gr\u00fc\u00dfe"}
                                                   << frame('m',
                                                            "Gr\xfc\xdf"
                                                            "e")
                                                   << QByteArray();
}

void TestControlCommands::charactersTheCodePageLacks()
{
    QFETCH(QStringList, arguments);
    QFETCH(QByteArray, sent);
    QFETCH(QByteArray, warning);
    const CtlResult result = fixture->ctl(arguments);
    // Characters that had to be replaced bring a warning, not a failure.
    QCOMPARE(result.exitCode, 0);
    if (warning.isEmpty())
        QCOMPARE(result.err, QByteArray());
    else
        QVERIFY2(result.err.contains(warning), result.err);
    unnamed->send(frame('m', "marker"));
    const Frames frames = framesUntilMarker(*unnamed);
    QVERIFY(!frames.isEmpty());
    QCOMPARE(frames.last(), sent);
}

void TestControlCommands::statsCountFromTheRelay()
{
    named->send(frame('m', "hi"));
    // Waiting for the relayed line makes sure it has been counted before its sender is
    // disconnected.
    QCOMPARE(unnamed->next(), frame('m', "Ann:hi"));
    fixture->server->disconnectPlayer(fixture->server->players().front().number());
    const CtlResult result = fixture->ctl({"stats", "--json"});
    QCOMPARE(result.exitCode, 0);
    const QJsonObject stats = QJsonDocument::fromJson(result.out).object();
    QCOMPARE(stats.value("players").toInt(), 1);
    QCOMPARE(stats.value("named").toInt(), 0);
    // Connections count from the start of the server, so Ann still counts here though she has
    // left.
    QCOMPARE(stats.value("connections").toInt(), 2);
    QCOMPARE(stats.value("chat_lines").toInt(), 1);
    // One chat line went to two players, Ann herself included. The game status and player list
    // frames the server sent on its own are not counted.
    QCOMPARE(stats.value("frames_relayed").toInt(), 2);
    // Bytes are counted over whole frames as sent, not over the text alone, and once for each
    // receiver.
    QCOMPARE(stats.value("bytes_relayed").toInt(), 2 * int(frame('m', "Ann:hi").size()));
    QCOMPARE(stats.value("ended_disconnected").toInt(), 1);
    QCOMPARE(stats.value("ended_closed").toInt(), 0);
    // The one control client is the quellmark-ctl that is asking for these numbers.
    QCOMPARE(stats.value("control_clients").toInt(), 1);
    QVERIFY(stats.value("uptime_seconds").isDouble());
}

void TestControlCommands::eventsFollowWhilePlayersChat()
{
    // With --follow the client does not end by itself, so it runs as a separate process here and
    // is killed at the end.
    QProcess follower;
    follower.start(QStringLiteral(QUELLMARK_CTL), {"--socket", fixture->socketPath, "events", "-n", "1", "--follow"});
    QVERIFY(follower.waitForStarted(10000));
    QByteArray out;
    // Adds what the follower has printed since the last look and searches the whole text, so a
    // line arriving in two pieces is still found. Waiting this way also keeps events running,
    // which the server in this process needs to serve its clients.
    const auto until = [&](const QByteArray &text) {
        return QTest::qWaitFor(
            [&] { return (out = platform::unixLines(out + follower.readAllStandardOutput())).contains(text); }, 10000);
    };
    // The last line of the log first: the second player came.
    QVERIFY2(until("player #2 connected from 127.0.0.1:"), out);
    // Ann took her name before the second player came, so with -n 1 that earlier line must not
    // show.
    QVERIFY2(!out.contains("named itself"), out);
    for (const char *line : {"one", "two", "three"})
        named->send(frame('m', line));
    // Lines follow in the order of the log, so once the third is there the first two must be as
    // well.
    QVERIFY2(until("chat from player #1: Ann:three"), out);
    QVERIFY2(out.contains("Ann:one\n") && out.contains("Ann:two\n"), out);
    // Its own actions reach a follower too.
    QCOMPARE(fixture->ctl({"status", "running"}).exitCode, 0);
    QVERIFY2(until("game status: Running"), out);
    // The client of the status command is gone and the follower is left. The server learns of a
    // closed connection a little later, so both counts are waited for.
    QTRY_COMPARE_WITH_TIMEOUT(fixture->server->control().clientCount(), std::size_t(1), 10000);
    follower.kill();
    QVERIFY(follower.waitForFinished(10000));
    QTRY_COMPARE_WITH_TIMEOUT(fixture->server->control().clientCount(), std::size_t(0), 10000);
}

// Needs an event loop for sockets and processes but no graphical platform, so it runs on a machine
// without a display.
QTEST_GUILESS_MAIN(TestControlCommands)
#include "tst_controlcommands.moc"
