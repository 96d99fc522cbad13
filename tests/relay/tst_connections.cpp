// SPDX-License-Identifier: GPL-3.0-or-later
// Players connect, name themselves, chat and leave, over real TCP connections to a relay in
// this process.
#include <QtTest>

#include "PlatformCalls.h"

#include "FrameClient.h"
#include "RelayPlayers.h"
#include "TeamRelay.h"

using quellmark::TeamRelay;

namespace {
const QByteArray Welcome = FrameClient::frame('w', "Welcome to this Quellmark server !\r\n");
const QByteArray Looking = FrameClient::frame('g', "1Looking for new game host");
const QByteArray Settings =
    FrameClient::frame('s', "BattleCom host:\r\nGameVoice IP:\r\nRogerWilco IP:\r\ne-Mail:\r\n");
QByteArray list(const QByteArray &lines)
{
    return FrameClient::frame('u', lines);
}
QByteArray chat(const QByteArray &text)
{
    return FrameClient::frame('m', text);
}
QByteArray name(const QByteArray &text)
{
    return FrameClient::frame('n', text);
}
}  // namespace

class TestConnections : public QObject
{
    Q_OBJECT
private slots:
    void init();
    void cleanup();
    void greeting_data();
    void greeting();
    void namesReachEverybody();
    void longNameLeavesRoomForEverybody();
    void chatRelay_data();
    void chatRelay();
    void framesInPiecesAndJoined_data();
    void framesInPiecesAndJoined();
    void departures_data();
    void departures();
    void stalledReaderDelaysNobody();
    void leaverStillInThePassOfItsLastLine();
    void partialWritesKeepOrder();

private:
    FrameClient *join(bool named = false, const QByteArray &playerName = QByteArray());

    std::unique_ptr<TeamRelay> relay;
};

void TestConnections::init()
{
    relay = std::make_unique<TeamRelay>();
    relay->setWelcomeText("Welcome to this Quellmark server !\r\n");
    relay->setSettingsText("BattleCom host:\r\nGameVoice IP:\r\nRogerWilco IP:\r\ne-Mail:\r\n");
    QVERIFY2(relay->listen(0), qPrintable(relay->startError()));
}

void TestConnections::cleanup()
{
    relay.reset();
}

FrameClient *TestConnections::join(bool named, const QByteArray &playerName)
{
    auto *client = new FrameClient(relay->serverPort(), relay.get());
    client->skipGreeting();
    if (named) {
        client->send(name(playerName));
        client->nextStartingWith(FrameClient::frameStart('u'));
    }
    return client;
}

void TestConnections::greeting_data()
{
    QTest::addColumn<QString>("gameHost");
    QTest::addColumn<QList<QByteArray>>("frames");

    const QByteArray me = list("(unnamed) (127.0.0.1)\r\n");
    QTest::newRow("no game host: four frames") << QString() << QList<QByteArray>{Welcome, me, Looking, Settings};
    QTest::newRow("game host: five frames, host last")
        << QString("10.0.0.1:27015")
        << QList<QByteArray>{Welcome, me, Looking, Settings, FrameClient::frame('c', "10.0.0.1:27015")};
    QTest::newRow("long game host cut at 254 bytes")
        << QString(300, 'h')
        << QList<QByteArray>{Welcome, me, Looking, Settings, FrameClient::frame('c', QByteArray(254, 'h'))};
}

void TestConnections::greeting()
{
    QFETCH(QString, gameHost);
    QFETCH(QList<QByteArray>, frames);
    relay->setGreetingHost(gameHost.toStdString());

    FrameClient client(relay->serverPort());
    for (const QByteArray &expected : frames)
        QCOMPARE(client.next(), expected);
    // Nothing else came: the answer to a name is the next frame.
    client.send(name("Al"));
    QCOMPARE(client.next(), list("Al (127.0.0.1)\r\n"));
    QCOMPARE(registeredPlayers(*relay), QStringList{"Al (127.0.0.1)"});
}

void TestConnections::namesReachEverybody()
{
    FrameClient *first = join();
    FrameClient *second = join();
    // The first player heard nothing of the second's arrival.
    second->send(name("Bob"));
    const QByteArray both = list("(unnamed) (127.0.0.1)\r\nBob (127.0.0.1)\r\n");
    QCOMPARE(first->next(), both);
    QCOMPARE(second->next(), both);

    second->send(name("Robert"));  // a second name replaces the first, in place
    QCOMPARE(first->next(), list("(unnamed) (127.0.0.1)\r\nRobert (127.0.0.1)\r\n"));
    QCOMPARE(registeredPlayers(*relay), (QStringList{"(unnamed) (127.0.0.1)", "Robert (127.0.0.1)"}));
}

void TestConnections::longNameLeavesRoomForEverybody()
{
    // The first player's name alone would nearly fill the list frame; the others stay listed.
    const QByteArray longName(1000, 'L');
    FrameClient *first = join(true, longName);
    FrameClient *second = join(true, "Bob");
    FrameClient *third = join(true, "Cy");
    const QByteArray all = list(QByteArray(64, 'L') + " (127.0.0.1)\r\nBob (127.0.0.1)\r\nCy (127.0.0.1)\r\n");
    first->nextStartingWith(FrameClient::frameStart('u'));  // the list after Bob's name
    QCOMPARE(first->nextStartingWith(FrameClient::frameStart('u')), all);
    QCOMPARE(second->nextStartingWith(FrameClient::frameStart('u')), all);
    QCOMPARE(third->latest(FrameClient::frameStart('u')), all);
    // Chat still carries the whole name.
    first->send(chat("hi"));
    QCOMPARE(third->next(), chat(longName + ":hi"));
}

void TestConnections::chatRelay_data()
{
    QTest::addColumn<bool>("named");
    QTest::addColumn<QByteArray>("playerName");
    QTest::addColumn<QByteArray>("text");
    QTest::addColumn<QByteArray>("relayed");

    QTest::newRow("named") << true << QByteArray("Bob") << QByteArray("hi") << chat("Bob:hi");
    QTest::newRow("never named") << false << QByteArray() << QByteArray("hi") << chat("(unnamed):hi");
    QTest::newRow("empty name") << true << QByteArray() << QByteArray("hi") << chat(":hi");
    QTest::newRow("0xFF unchanged, CR LF as blanks")
        << true << QByteArray("Bob") << QByteArray("a\xff\r\nb") << chat("Bob:a\xff  b");
    QTest::newRow("name bytes kept, CR LF as blanks")
        << true << QByteArray("B\r\n\xe4") << QByteArray("x") << chat("B  \xe4:x");
    QTest::newRow("relayed line cut at the frame limit")
        << true << QByteArray("Bob") << QByteArray(1021, 'a') << chat("Bob:" + QByteArray(1017, 'a'));
}

void TestConnections::chatRelay()
{
    QFETCH(bool, named);
    QFETCH(QByteArray, playerName);
    QFETCH(QByteArray, text);
    QFETCH(QByteArray, relayed);

    FrameClient *other = join(true, "Other");
    FrameClient *sender = join(named, playerName);
    if (named)
        other->nextStartingWith(FrameClient::frameStart('u'));
    sender->send(chat(text));
    QCOMPARE(sender->next(), relayed);  // the sender hears its own line
    QCOMPARE(other->next(), relayed);
}

void TestConnections::framesInPiecesAndJoined_data()
{
    // Written one after the other. TCP may join the writes, so these rows show the relay's end of
    // it; how the decoder takes a frame split at every possible place is tst_frames' table.
    QTest::addColumn<QList<QByteArray>>("writes");
    QTest::addColumn<QList<QByteArray>>("frames");  // what the player then receives

    QTest::newRow("name and chat in one write") << QList<QByteArray>{name("Bob") + chat("hi")}
                                                << QList<QByteArray>{list("Bob (127.0.0.1)\r\n"), chat("Bob:hi")};
    QTest::newRow("one frame written in two pieces")
        << QList<QByteArray>{"\xffmh", QByteArray("i") + '\0'} << QList<QByteArray>{chat("(unnamed):hi")};
    QTest::newRow("garbage, then a frame")
        << QList<QByteArray>{QByteArray("hello") + '\0' + chat("ok")} << QList<QByteArray>{chat("(unnamed):ok")};
    QTest::newRow("server letters ignored")
        << QList<QByteArray>{FrameClient::frame('w', "x"), chat("ok")} << QList<QByteArray>{chat("(unnamed):ok")};
    QTest::newRow("over-long frame, then a good one")
        << QList<QByteArray>{"\xffm" + QByteArray(3000, 'a'), QByteArray(1, '\0') + chat("ok")}
        << QList<QByteArray>{chat("(unnamed):ok")};
}

void TestConnections::framesInPiecesAndJoined()
{
    QFETCH(QList<QByteArray>, writes);
    QFETCH(QList<QByteArray>, frames);

    FrameClient *player = join();
    for (const QByteArray &bytes : writes)
        player->send(bytes);
    for (const QByteArray &expected : frames)
        QCOMPARE(player->next(), expected);
    // Nothing more: a marker line is the next frame.
    player->send(chat("marker"));
    QVERIFY(player->next().endsWith(":marker" + QByteArray(1, '\0')));
}

void TestConnections::departures_data()
{
    QTest::addColumn<bool>("reset");
    QTest::newRow("closed") << false;
    QTest::newRow("reset by the peer") << true;
}

void TestConnections::departures()
{
    QFETCH(bool, reset);
    if (reset && platform::underWine())
        QSKIP("Wine reports a peer's reset as an orderly close");
    FrameClient *stays = join(true, "Stay");
    FrameClient *leaves = join(true, "Go");
    stays->nextStartingWith(FrameClient::frameStart('u'));
    QCOMPARE(registeredPlayers(*relay).size(), 2);

    if (reset) {
        // Closing with a zero linger time sends a reset instead of an orderly close.
        platform::resetOnClose(leaves->socket.socketDescriptor());
    }
    QSignalSpy errors(relay.get(), &TeamRelay::errorOccurred);
    const quint16 leavingPort = leaves->socket.localPort();
    leaves->socket.abort();
    QCOMPARE(stays->next(), list("Stay (127.0.0.1)\r\n"));
    QCOMPARE(registeredPlayers(*relay), QStringList{"Stay (127.0.0.1)"});
    // An orderly close is an ordinary departure; a reset is removed at once all the same, and
    // the operator hears of it.
    if (reset) {
        QCOMPARE(errors.size(), 1);
        QCOMPARE(errors[0][0].toString(),
                 QStringLiteral("Asynchroner Socket-Fehler %1").arg(platform::ConnectionReset));
        // The error names the player whose connection it ended.
        const auto about = errors[0][1].value<quellmark::RelayEvent>();
        QCOMPARE(about.name, std::string("Go"));
        QCOMPARE(about.address, std::string("127.0.0.1"));
        QCOMPARE(about.port, leavingPort);
    } else
        QCOMPARE(errors.size(), 0);

    stays->socket.abort();
    QTRY_COMPARE(registeredPlayers(*relay), QStringList{});
}

void TestConnections::stalledReaderDelaysNobody()
{
    // A player that connects with a tiny receive window and never reads.
    QTcpSocket stalled;
    stalled.setReadBufferSize(1);
    stalled.setSocketOption(QAbstractSocket::ReceiveBufferSizeSocketOption, 4096);
    stalled.connectToHost(QStringLiteral("127.0.0.1"), relay->serverPort());
    QVERIFY(stalled.waitForConnected(5000));
    QTRY_COMPARE(registeredPlayers(*relay).size(), 1);

    FrameClient *talker = join(true, "T");
    FrameClient *observer = join(true, "O");
    talker->nextStartingWith(FrameClient::frameStart('u'));

    // Far more than the stalled player's system buffers and send queue can hold.
    const int lines = 6000;
    const QByteArray text(1000, 'x');
    for (int i = 0; i < lines; ++i) {
        talker->send(chat(QByteArray::number(i) + ' ' + text));
        if (i % 200 == 0)
            QTest::qWait(1);
    }
    int seen = 0;
    while (seen < lines) {
        const QByteArray frame = observer->next();
        QVERIFY2(!frame.isEmpty(), qPrintable(QString("only %1 lines arrived").arg(seen)));
        if (frame.startsWith(FrameClient::frameStart('m'))) {
            QCOMPARE(frame.mid(4, frame.indexOf(' ') - 4), QByteArray::number(seen));
            ++seen;
        }
    }
    QCOMPARE(seen, lines);
    // The stalled player was ended; the others were told.
    QTRY_COMPARE(registeredPlayers(*relay), (QStringList{"T (127.0.0.1)", "O (127.0.0.1)"}));
}

void TestConnections::leaverStillInThePassOfItsLastLine()
{
    // One write holds a name, a line and the close: the line is delivered to the leaver in the
    // same pass that ends it, and the others get the line, then the list without it.
    FrameClient *stays = join(true, "Stay");
    FrameClient *leaves = join();
    leaves->send(name("Go") + chat("bye"));
    leaves->socket.disconnectFromHost();
    QCOMPARE(stays->next(), list("Stay (127.0.0.1)\r\nGo (127.0.0.1)\r\n"));
    QCOMPARE(stays->next(), chat("Go:bye"));
    QCOMPARE(stays->next(), list("Stay (127.0.0.1)\r\n"));
    QTRY_COMPARE(registeredPlayers(*relay), QStringList{"Stay (127.0.0.1)"});
}

void TestConnections::partialWritesKeepOrder()
{
    // The server's side of the connection takes only a few KB at a time, so most frames are
    // written in parts, over many passes; every byte still arrives, in order.
    FrameClient *reader = join(true, "R");
    QCOMPARE(relay->clients().size(), std::size_t(1));
    QVERIFY(platform::setSendBuffer(relay->clients().Clients.front()->descriptor(), 2048));
    const int lines = 400;
    for (int i = 0; i < lines; ++i)
        relay->broadcast(QByteArray::number(i).append(' ').append(QByteArray(200, char('a' + i % 26))).toStdString());
    for (int i = 0; i < lines; ++i)
        QCOMPARE(reader->next(), chat(QByteArray::number(i).append(' ').append(QByteArray(200, char('a' + i % 26)))));
}

QTEST_GUILESS_MAIN(TestConnections)
#include "tst_connections.moc"
