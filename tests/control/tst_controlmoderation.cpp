// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-ctl keeping the peace against a real server, through the real control socket: bans
// by address, range, number and name, lifting and listing them, muting, disconnecting by name,
// and the bans kept in the state directory from one run to the next, also across a crash while
// they are written, beside what else the server keeps there. Players come from several loopback addresses (127.x.y.z).
#include <QtTest>

#include <QJsonArray>
#include <QJsonDocument>
#include <QJsonObject>

#include "BanStore.h"
#include "ControlFixture.h"
#include "TeamRelay.h"

namespace {
QByteArray chat(const QByteArray &text)
{
    return FrameClient::frame('m', text);
}
}  // namespace

class TestControlModeration : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void banListLiftAnAddress();
    void banAPlayerByNumberOrName_data();
    void banAPlayerByNumberOrName();
    void refusedRequests_data();
    void refusedRequests();
    void muteShowsInPlayers();
    void disconnectByName();
    void bansOutliveTheRun();
    void crashWhileKeepingLeavesAWholeFile();
    void bansBesideTheKeptState();
    void bansThatCannotBeKeptAreLogged();

private:
    // A player from address that has had its greeting, named when name is given.
    std::unique_ptr<FrameClient> player(const QString &from, const QByteArray &name = QByteArray());
    // Whether a newcomer from address is turned away with the ban line reason.
    bool turnedAway(const QString &from, const QByteArray &line);

    std::unique_ptr<ControlFixture> fixture;
};

void TestControlModeration::init()
{
    fixture = std::make_unique<ControlFixture>();
    QVERIFY(fixture->start());
}

void TestControlModeration::cleanup()
{
    fixture.reset();
}

std::unique_ptr<FrameClient> TestControlModeration::player(const QString &from, const QByteArray &name)
{
    auto client = std::make_unique<FrameClient>(fixture->server->serverPort(), nullptr, "127.0.0.1", from);
    client->skipGreeting();
    if (!name.isEmpty()) {
        client->send(FrameClient::frame('n', name));
        client->nextStartingWith(FrameClient::frameStart('u'));
    }
    return client;
}

bool TestControlModeration::turnedAway(const QString &from, const QByteArray &line)
{
    FrameClient comer(fixture->server->serverPort(), nullptr, "127.0.0.1", from);
    return comer.waitClosedByServer() && comer.received == QList<QByteArray>{chat(line)};
}

void TestControlModeration::banListLiftAnAddress()
{
    const CtlResult banned = fixture->ctl({"ban", "127.0.0.0/29", "--reason", "Spam \u00fcber alles"});
    QCOMPARE(banned.exitCode, 0);
    QVERIFY2(banned.out.contains("127.0.0.0/29 banned until lifted; 0 players ended"), banned.out);
    QCOMPARE(banned.err, QByteArray());
    // The reason reaches the players through their code page.
    QVERIFY(turnedAway("127.0.0.6",
                       "You are banned from this server: Spam \xfc"
                       "ber alles"));
    player("127.0.0.8");
    // Asked for by the user, by name: the audit line, then what the server did.
    QVERIFY(fixture->logLines().join('\n').contains(
        QRegularExpression("control socket \\(" + QRegularExpression::escape(thisUser())
                               + ", pid \\d+\\): ban 127\\.0\\.0\\.0/29: Spam \u00fcber alles",
                           QRegularExpression::CaseInsensitiveOption)));
    QVERIFY(fixture->logged("127.0.0.0/29 banned by " + ctlSource() + " until lifted: Spam \u00fcber alles"));
    QVERIFY(fixture->logged("connection from 127.0.0.6:"));

    const CtlResult table = fixture->ctl({"bans"});
    QCOMPARE(table.exitCode, 0);
    const QList<QByteArray> lines = table.out.split('\n');
    QVERIFY2(lines.size() == 4 && lines.at(0).startsWith("ADDRESS") && lines.at(1).startsWith("127.0.0.0/29 "),
             table.out);
    QVERIFY2(lines.at(1).contains("until lifted")
                 && lines.at(1).endsWith("Spam \xc3\xbc"
                                         "ber alles"),
             table.out);
    QCOMPARE(lines.at(2), QByteArray("1 ban"));

    const CtlResult json = fixture->ctl({"bans", "--json"});
    const QJsonArray bans = QJsonDocument::fromJson(json.out).array();
    QCOMPARE(bans.size(), 1);
    QCOMPARE(bans.at(0)["address"].toString(), QString("127.0.0.0/29"));
    QVERIFY(bans.at(0)["until"].isNull());
    QCOMPARE(bans.at(0)["by"].toString(), ctlSource());
    QVERIFY(QDateTime::fromString(bans.at(0)["since"].toString(), Qt::ISODate).isValid());
    // Who set a ban and why come back as they were, a backslash (as in a Windows account's name)
    // and a tab included; the table keeps each ban on its line.
    QCOMPARE(fixture->ctl({"ban", "127.0.1.1", "--reason", "C:\\temp\there"}).exitCode, 0);
    const CtlResult twoJson = fixture->ctl({"bans", "--json"});
    const QJsonArray two = QJsonDocument::fromJson(twoJson.out).array();
    QVERIFY2(two.size() == 2, twoJson.out);
    QCOMPARE(two.at(1)["reason"].toString(), QString("C:\\temp\there"));
    QVERIFY(fixture->ctl({"bans"}).out.contains("  C:\\temp here\n"));
    QCOMPARE(fixture->ctl({"unban", "127.0.1.1"}).exitCode, 0);

    // An address inside the range is lifted with the range, which the refusal names.
    const CtlResult inside = fixture->ctl({"unban", "127.0.0.6"});
    QCOMPARE(inside.exitCode, 1);
    QVERIFY2(inside.err.contains("no ban on 127.0.0.6; it falls under the ban on 127.0.0.0/29"), inside.err);
    QCOMPARE(fixture->ctl({"unban", "127.0.0.0/29"}).exitCode, 0);
    QVERIFY(fixture->logged("ban on 127.0.0.0/29 lifted by " + ctlSource()));
    player("127.0.0.6");
    QCOMPARE(fixture->ctl({"bans"}).out.split('\n').at(1), QByteArray("0 bans"));

    // A character of the reason that the code page lacks is named, as a broadcast's would be.
    const CtlResult lacking = fixture->ctl({"ban", "127.0.0.9", "--reason", "\u0141\u00f3d\u017a"});
    QCOMPARE(lacking.exitCode, 0);
    QVERIFY2(lacking.err.contains("quellmark-ctl: warning: 2 character(s) not in windows-1252: \xc5\x81 \xc5\xba;"),
             lacking.err);
    QVERIFY(turnedAway("127.0.0.9",
                       "You are banned from this server: \x1a\xf3"
                       "d\x1a"));
}

void TestControlModeration::banAPlayerByNumberOrName_data()
{
    QTest::addColumn<QString>("how");
    QTest::newRow("by number") << "number";
    QTest::newRow("by name") << "name";
}

void TestControlModeration::banAPlayerByNumberOrName()
{
    QFETCH(QString, how);
    auto watcher = player("127.0.0.1", "Watcher");
    auto troll = player("127.0.0.5", "Tr\xf6ll");
    auto second = player("127.0.0.5");  // another connection from its address
    watcher->nextStartingWith(FrameClient::frameStart('u'));
    const QString number = QString::number(fixture->server->players().at(1).number());
    const QStringList target = how == "number" ? QStringList{number} : QStringList{"--name", "Tr\u00f6ll"};
    const CtlResult result = fixture->ctl(QStringList{"ban"} + target + QStringList{"--for", "1h30m"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY2(result.out.contains("127.0.0.5 banned for 1 h 30 min (until ") && result.out.contains("; 2 players ended"),
             result.out);
    for (FrameClient *banned : {troll.get(), second.get()}) {
        QCOMPARE(banned->nextStartingWith(FrameClient::frameStart('m')),
                 chat("You are banned from this server for another 1 h 30 min."));
        QVERIFY(banned->waitClosedByServer());
    }
    QTRY_COMPARE(fixture->server->players().size(), std::size_t(1));
    QVERIFY(fixture->logged("left: banned by " + ctlSource()));
    QVERIFY(fixture->logged(": ban 127.0.0.5 (player #" + number + ") for 1 h 30 min"));
}

void TestControlModeration::refusedRequests_data()
{
    QTest::addColumn<QStringList>("arguments");
    QTest::addColumn<int>("exitCode");
    QTest::addColumn<QByteArray>("said");

    QTest::newRow("not an address") << QStringList{"ban", "example.org"} << 1 << QByteArray("not an IPv4 or IPv6");
    QTest::newRow("prefix too long") << QStringList{"ban", "127.0.0.0/33"} << 1 << QByteArray("not an IPv4 or IPv6");
    QTest::newRow("not a duration") << QStringList{"ban", "127.0.0.9", "--for", "2y"} << 1
                                    << QByteArray("not a duration such as");
    QTest::newRow("no player of that number")
        << QStringList{"ban", "999"} << 1 << QByteArray("no player #999 is connected");
    QTest::newRow("no player of that name")
        << QStringList{"ban", "--name", "Nobody"} << 1 << QByteArray("no player is named \"Nobody\"");
    QTest::newRow("name not unique") << QStringList{"ban", "--name", "Twin"} << 1
                                     << QByteArray("2 players are named \"Twin\" (#");
    QTest::newRow("name left out") << QStringList{"ban", "--name", ""} << 2
                                   << QByteArray("--name needs a player's name");
    QTest::newRow("no ban to lift") << QStringList{"unban", "127.0.0.9"} << 1 << QByteArray("no ban on 127.0.0.9");
    QTest::newRow("mute nobody") << QStringList{"mute", "999"} << 1 << QByteArray("no player #999 is connected");
    QTest::newRow("ban without a target") << QStringList{"ban"} << 2 << QByteArray("ban needs one");
    QTest::newRow("ban with two targets")
        << QStringList{"ban", "127.0.0.9", "127.0.0.10"} << 2 << QByteArray("ban needs one");
    QTest::newRow("--for without a duration")
        << QStringList{"ban", "127.0.0.9", "--for"} << 2 << QByteArray("--for needs a duration");
    QTest::newRow("mute without a number") << QStringList{"mute", "Twin"} << 2 << QByteArray("needs one player number");
    QTest::newRow("bans with an argument") << QStringList{"bans", "x"} << 2 << QByteArray("takes no argument");
    QTest::newRow("disconnect by a name not unique")
        << QStringList{"disconnect", "--name", "Twin"} << 1 << QByteArray("2 players are named");
}

void TestControlModeration::refusedRequests()
{
    QFETCH(QStringList, arguments);
    QFETCH(int, exitCode);
    QFETCH(QByteArray, said);
    auto first = player("127.0.0.1", "Twin");
    auto second = player("127.0.0.2", "Twin");
    const CtlResult result = fixture->ctl(arguments);
    QCOMPARE(result.exitCode, exitCode);
    QVERIFY2(result.err.contains(said), result.err);
    // Nothing was done.
    QVERIFY(fixture->server->bans().empty());
    QCOMPARE(fixture->server->players().size(), std::size_t(2));
}

void TestControlModeration::muteShowsInPlayers()
{
    auto ann = player("127.0.0.1", "Ann");
    auto troll = player("127.0.0.1", "Troll");
    ann->nextStartingWith(FrameClient::frameStart('u'));
    const QString number = QString::number(fixture->server->players().at(1).number());
    const CtlResult muted = fixture->ctl({"mute", number});
    QCOMPARE(muted.exitCode, 0);
    QVERIFY2(muted.out.contains("muted: its lines reach only itself"), muted.out);
    QVERIFY(fixture->logged("\"Troll\" (127.0.0.1:"));
    QVERIFY(fixture->logged(") muted by " + ctlSource()));

    troll->send(chat("spam"));
    QCOMPARE(troll->next(), chat("Troll:spam"));
    ann->send(chat("marker"));
    QCOMPARE(ann->next(), chat("Ann:marker"));

    const CtlResult table = fixture->ctl({"players"});
    const QList<QByteArray> lines = table.out.split('\n');
    QVERIFY2(lines.at(0).endsWith("WAITING  MUTED") && lines.at(2).endsWith("muted") && !lines.at(1).endsWith("muted"),
             table.out);
    const QJsonArray players = QJsonDocument::fromJson(fixture->ctl({"players", "--json"}).out).array();
    QCOMPARE(players.at(0)["muted"].toBool(), false);
    QCOMPARE(players.at(1)["muted"].toBool(), true);

    QVERIFY(fixture->ctl({"mute", number}).out.contains("is muted already"));
    QCOMPARE(fixture->ctl({"unmute", number}).exitCode, 0);
    QVERIFY(!fixture->ctl({"players"}).out.contains("MUTED"));
}

void TestControlModeration::disconnectByName()
{
    auto ann = player("127.0.0.1", "Ann");
    auto bob = player("127.0.0.1", "Bob Builder");
    const CtlResult result = fixture->ctl({"disconnect", "--name", "Bob Builder"});
    QCOMPARE(result.exitCode, 0);
    QVERIFY(bob->waitClosedByServer());
    const QByteArray left = FrameClient::frame('u', "Ann (127.0.0.1)\r\n");
    QCOMPARE(ann->nextStartingWith(left), left);
    QVERIFY(fixture->logged("left: disconnected by " + ctlSource()));
}

void TestControlModeration::bansOutliveTheRun()
{
    QTemporaryDir state;
    fixture = std::make_unique<ControlFixture>();
    fixture->stateDirectory = state.path();
    QVERIFY(fixture->start());
    QCOMPARE(fixture->ctl({"ban", "127.0.0.9", "--reason", "again"}).exitCode, 0);
    QCOMPARE(fixture->ctl({"ban", "127.0.0.10", "--for", "1h"}).exitCode, 0);
    // Written by a thread of its own, soon after.
    QTRY_VERIFY(QFile::exists(state.filePath("bans.txt")));

    // The next run holds the same bans from its start.
    fixture = std::make_unique<ControlFixture>();
    fixture->stateDirectory = state.path();
    QVERIFY(fixture->start());
    QVERIFY(fixture->logged("2 bans kept in " + state.filePath("bans.txt")));
    QVERIFY(turnedAway("127.0.0.9", "You are banned from this server: again"));
    QVERIFY(turnedAway("127.0.0.10", "You are banned from this server for another 1 h."));
    QCOMPARE(fixture->server->bans().size(), std::size_t(2));

    // Its time up while the server was down, a ban lapses as the server starts.
    fixture->server->relay().setWallClock([] { return QDateTime::currentMSecsSinceEpoch() + 2 * 3600 * 1000; });
    fixture->server->lapseBans();
    QVERIFY(fixture->logged("ban on 127.0.0.10 lapsed"));
    player("127.0.0.10");
    fixture = std::make_unique<ControlFixture>();
    fixture->stateDirectory = state.path();
    QVERIFY(fixture->start());
    QCOMPARE(fixture->server->bans().size(), std::size_t(1));

    // A file the server cannot read stops the start rather than run without its bans.
    fixture.reset();
    QFile::remove(state.filePath("bans.txt"));
    QVERIFY(QDir(state.path()).mkdir("bans.txt"));
    fixture = std::make_unique<ControlFixture>();
    fixture->stateDirectory = state.path();
    QVERIFY(!fixture->start());
    QVERIFY2(fixture->server->startError().startsWith("--state-dir: " + state.filePath("bans.txt") + ": "),
             qPrintable(fixture->server->startError()));
}

void TestControlModeration::crashWhileKeepingLeavesAWholeFile()
{
    QTemporaryDir state;
    fixture = std::make_unique<ControlFixture>();
    fixture->stateDirectory = state.path();
    QVERIFY(fixture->start());
    QCOMPARE(fixture->ctl({"ban", "127.0.0.9", "--reason", "old"}).exitCode, 0);
    fixture.reset();  // the server writes what still waits as it ends

    // A crash while the next bans were being written leaves them, cut short, in the temporary
    // file beside bans.txt; bans.txt itself is whole.
    QFile kept(state.filePath("bans.txt"));
    QVERIFY(kept.open(QIODevice::ReadOnly));
    const QByteArray old = kept.readAll();
    kept.close();
    QFile cut(state.filePath("bans.txt.new"));
    QVERIFY(cut.open(QIODevice::WriteOnly));
    cut.write(old + "127.0.0.10\t2026-12-15T20:1");
    cut.close();

    fixture = std::make_unique<ControlFixture>();
    fixture->stateDirectory = state.path();
    QVERIFY(fixture->start());
    QVERIFY(fixture->logged("1 ban kept in " + state.filePath("bans.txt")));
    QVERIFY(!fixture->logged("passed over"));
    QVERIFY(turnedAway("127.0.0.9", "You are banned from this server: old"));
    const auto newcomer = player("127.0.0.10");
    QTRY_COMPARE(fixture->server->players().size(), std::size_t(1));

    // The next change replaces the file whole, the leftover with it.
    QCOMPARE(fixture->ctl({"ban", "127.0.0.10"}).exitCode, 0);
    fixture.reset();
    QVERIFY(!QFile::exists(cut.fileName()));
    std::vector<quellmark::Ban> bans;
    QStringList problems;
    QString error;
    QVERIFY(quellmark::BanStore(state.path()).load(bans, problems, error));
    QCOMPARE(bans.size(), std::size_t(2));
    QVERIFY(problems.isEmpty());
}

void TestControlModeration::bansBesideTheKeptState()
{
    // One state directory holds both: what the operator set and the bans, each in its own file.
    QTemporaryDir state;
    const auto restart = [&] {
        fixture = std::make_unique<ControlFixture>();
        fixture->stateDirectory = state.path();
        return fixture->start();
    };
    QVERIFY(restart());
    QCOMPARE(fixture->ctl({"status", "waiting"}).exitCode, 0);
    QCOMPARE(fixture->ctl({"ban", "127.0.0.9"}).exitCode, 0);
    QVERIFY(restart());
    QCOMPARE(fixture->server->gameStatus(), quellmark::GameStatus::Waiting);
    QCOMPARE(fixture->server->bans().size(), std::size_t(1));
    QCOMPARE(QDir(state.path()).entryList(QDir::Files), (QStringList{"bans.txt", "kept-state"}));

    // forget drops what the operator set, not the bans.
    QCOMPARE(fixture->ctl({"forget"}).exitCode, 0);
    QVERIFY(restart());
    QCOMPARE(fixture->server->gameStatus(), quellmark::GameStatus::Looking);
    QCOMPARE(fixture->server->bans().size(), std::size_t(1));
    QVERIFY(turnedAway("127.0.0.9", "You are banned from this server."));
}

void TestControlModeration::bansThatCannotBeKeptAreLogged()
{
    QTemporaryDir state;
    fixture = std::make_unique<ControlFixture>();
    fixture->stateDirectory = state.path();
    QVERIFY(fixture->start());
    // Where the new file would be written, a directory: the write fails, the ban holds.
    QVERIFY(QDir(state.path()).mkdir("bans.txt.new"));
    const CtlResult banned = fixture->ctl({"ban", "127.0.0.9"});
    QCOMPARE(banned.exitCode, 0);
    QTRY_VERIFY(fixture->logged("warning: the bans cannot be kept in " + state.filePath("bans.txt")));
    QVERIFY(turnedAway("127.0.0.9", "You are banned from this server."));
    // Once the way is clear, the next change keeps them all, and the log says so.
    QVERIFY(QDir(state.path()).rmdir("bans.txt.new"));
    QCOMPARE(fixture->ctl({"ban", "127.0.0.10"}).exitCode, 0);
    QTRY_VERIFY(fixture->logged("the bans are kept in " + state.filePath("bans.txt") + " again"));
    std::vector<quellmark::Ban> bans;
    QStringList problems;
    QString error;
    QVERIFY(quellmark::BanStore(state.path()).load(bans, problems, error));
    QCOMPARE(bans.size(), std::size_t(2));
}

QTEST_MAIN(TestControlModeration)
#include "tst_controlmoderation.moc"
