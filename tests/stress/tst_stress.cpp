// SPDX-License-Identifier: GPL-3.0-or-later
// Crowds and churn over loopback against a relay in this process: a thousand players, players
// that come and go, some vanishing mid-frame, and a player that sends a byte at a time.
#include <QtTest>

#include "PlatformCalls.h"

#include "Frame.h"
#include "FrameClient.h"
#include "RelayPlayers.h"
#include "SystemSocket.h"
#include "TeamRelay.h"

namespace {
constexpr int SettleMs = 60000;  // bound for a whole crowd to settle

QByteArray frameText(const QByteArray &frame)
{
    return frame.mid(2, frame.size() - 3);
}

// Ends a connection with a reset rather than an orderly close.
void resetConnection(QTcpSocket &socket)
{
    platform::resetOnClose(socket.socketDescriptor());
    socket.abort();
}
}  // namespace

class TestStress : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void init();
    void cleanup();
    void crowdHearsEveryLineInOrder();
    void churnLeavesNoGhosts();
    void byteAtATimeSenderDelaysNobody();

private:
    std::vector<std::unique_ptr<FrameClient>> connectPlayers(int count);

    std::unique_ptr<quellmark::TeamRelay> relay;
};

void TestStress::initTestCase()
{
    quellmark::raiseDescriptorLimit();  // two descriptors a player: ours and the server's
}

void TestStress::init()
{
    relay = std::make_unique<quellmark::TeamRelay>();
    QVERIFY2(relay->listen(0), qPrintable(relay->startError()));
}

void TestStress::cleanup()
{
    relay.reset();
}

std::vector<std::unique_ptr<FrameClient>> TestStress::connectPlayers(int count)
{
    std::vector<std::unique_ptr<FrameClient>> players;
    for (int i = 0; i < count; ++i)
        players.push_back(std::make_unique<FrameClient>(relay->serverPort()));
    for (auto &player : players)
        if (player->nextStartingWith(FrameClient::frameStart('s')).isEmpty())
            return {};
    return players;
}

void TestStress::crowdHearsEveryLineInOrder()
{
    const int playerCount = 1000, senders = 10, linesEach = 50;
    auto players = connectPlayers(playerCount);
    QCOMPARE(int(players.size()), playerCount);
    QCOMPARE(registeredPlayers(*relay).size(), playerCount);

    for (int line = 0; line < linesEach; ++line) {
        for (int s = 0; s < senders; ++s)
            players[std::size_t(s * 97)]->send(
                FrameClient::frame('m', QByteArray::number(s) + ' ' + QByteArray::number(line)));
        QTest::qWait(1);
    }

    const int expected = senders * linesEach;
    QDeadlineTimer deadline(SettleMs);
    for (auto &player : players) {
        std::vector<int> nextLine(senders, 0);
        int heard = 0;
        while (heard < expected) {
            const QByteArray frame = player->next();
            QVERIFY2(!frame.isEmpty() && !deadline.hasExpired(),
                     qPrintable(QString("a player heard only %1 lines").arg(heard)));
            if (!frame.startsWith(FrameClient::frameStart('m')))
                continue;
            const QList<QByteArray> parts = frameText(frame).mid(int(strlen("(unnamed):"))).split(' ');
            const int sender = parts.at(0).toInt();
            QCOMPARE(parts.at(1).toInt(), nextLine[std::size_t(sender)]);  // in order per sender
            ++nextLine[std::size_t(sender)];
            ++heard;
        }
    }
}

void TestStress::churnLeavesNoGhosts()
{
    // Ten waves of a hundred players: each names itself and chats; then of every ten, four
    // leave in order, three vanish mid-frame with a reset, and three stay to the end.
    const int waves = 10, perWave = 100;
    std::vector<std::unique_ptr<FrameClient>> stayers;
    QByteArray stayerLines;
    for (int wave = 0; wave < waves; ++wave) {
        auto players = connectPlayers(perWave);
        QCOMPARE(int(players.size()), perWave);
        for (int i = 0; i < perWave; ++i) {
            const QByteArray name = "w" + QByteArray::number(wave) + "p" + QByteArray::number(i);
            players[std::size_t(i)]->send(FrameClient::frame('n', name) + FrameClient::frame('m', "hello"));
        }
        // Everybody has heard the last of the wave's chat lines before anyone leaves.
        const QByteArray lastLine = FrameClient::frame('m', "w" + QByteArray::number(wave) + "p99:hello");
        for (auto &player : players)
            QVERIFY(!player->nextStartingWith(lastLine).isEmpty());
        for (int i = 0; i < perWave; ++i) {
            FrameClient &player = *players[std::size_t(i)];
            if (i % 10 < 4) {
                player.socket.disconnectFromHost();
            } else if (i % 10 < 7) {
                player.send("\xffmhalf a fra");
                resetConnection(player.socket);
            } else {
                stayerLines += "w" + QByteArray::number(wave) + "p" + QByteArray::number(i) + " (127.0.0.1)\r\n";
                stayers.push_back(std::move(players[std::size_t(i)]));
            }
        }
    }

    QTRY_COMPARE_WITH_TIMEOUT(registeredPlayers(*relay).size(), int(stayers.size()), SettleMs);
    const std::string_view all(stayerLines.constData(), std::size_t(stayerLines.size()));
    const QByteArray expectedList =
        FrameClient::frame('u', QByteArray::fromStdString(std::string(quellmark::cutPlayerList(all))));
    for (auto &stayer : stayers)
        QTRY_COMPARE_WITH_TIMEOUT(stayer->latest(FrameClient::frameStart('u')), expectedList, SettleMs);

    for (auto &stayer : stayers)
        stayer->socket.disconnectFromHost();
    QTRY_COMPARE_WITH_TIMEOUT(registeredPlayers(*relay), QStringList{}, SettleMs);
}

void TestStress::byteAtATimeSenderDelaysNobody()
{
    auto players = connectPlayers(3);
    QCOMPARE(int(players.size()), 3);
    FrameClient &slow = *players[0], &talker = *players[1], &listener = *players[2];

    const QByteArray slowFrame = FrameClient::frame('m', "slow");
    for (int i = 0; i + 1 < slowFrame.size(); ++i) {
        slow.send(slowFrame.mid(i, 1));
        // Between the slow player's bytes the others chat, and are heard at once.
        talker.send(FrameClient::frame('m', "line " + QByteArray::number(i)));
        QCOMPARE(listener.next(), FrameClient::frame('m', "(unnamed):line " + QByteArray::number(i)));
        QTest::qWait(i < 2 ? 1000 : 50);  // a byte a second for the first bytes
    }
    slow.send(slowFrame.right(1));
    QCOMPARE(listener.next(), FrameClient::frame('m', "(unnamed):slow"));
}

QTEST_GUILESS_MAIN(TestStress)
#include "tst_stress.moc"
