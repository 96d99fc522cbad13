// SPDX-License-Identifier: GPL-3.0-or-later
// The built server with a small descriptor limit: connections beyond it wait in the backlog
// without crashing the server or making it spin, and are taken once descriptors are free.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <sys/resource.h>
#include <unistd.h>

#include "FrameClient.h"
#include "SystemSocket.h"

namespace {
constexpr quint16 ServerPort = 27030;
constexpr rlim_t ServerDescriptors = 64;
// More than get in at once (Qt's own descriptors and the server's reserve come off the 64), few
// enough that all who wait fit once the first ones have left.
constexpr int PlayerCount = 70;

// CPU seconds the process has used so far, user and system.
double cpuSeconds(qint64 pid)
{
    QFile stat(QString("/proc/%1/stat").arg(pid));
    if (!stat.open(QIODevice::ReadOnly))
        return -1;
    const QByteArray line = stat.readAll();
    const QList<QByteArray> fields = line.mid(line.lastIndexOf(')') + 2).split(' ');
    return (fields.at(11).toDouble() + fields.at(12).toDouble()) / double(sysconf(_SC_CLK_TCK));
}
}  // namespace

class TestDescriptors : public QObject
{
    Q_OBJECT
private slots:
    void exhaustionNeitherCrashesNorSpins();  // nor blinds the monitor
};

void TestDescriptors::exhaustionNeitherCrashesNorSpins()
{
    quellmark::raiseDescriptorLimit();
    QTemporaryDir workDir;
    QVERIFY2(portIsFree(ServerPort), "another program listens on port 27030");
    QProcess server;
    QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
    env.insert("QT_QPA_PLATFORM", "offscreen");
    env.insert("QUELLMARK_HEADLESS", "1");
    server.setProcessEnvironment(env);
    server.setWorkingDirectory(workDir.path());
    server.setChildProcessModifier([] {
        const rlimit small{ServerDescriptors, ServerDescriptors};
        ::setrlimit(RLIMIT_NOFILE, &small);
    });
    server.start(QUELLMARK_SERVER, {});
    QVERIFY(server.waitForStarted(10000));
    auto stop = qScopeGuard([&] {
        server.kill();
        server.waitForFinished(5000);
    });

    std::vector<std::unique_ptr<FrameClient>> players;
    QDeadlineTimer listening(10000);
    while (players.empty() && !listening.hasExpired()) {
        auto first = std::make_unique<FrameClient>(ServerPort);
        if (first->waitConnected())
            players.push_back(std::move(first));
        else
            QTest::qWait(100);
    }
    QVERIFY(!players.empty());
    for (int i = 1; i < PlayerCount; ++i)
        players.push_back(std::make_unique<FrameClient>(ServerPort));

    const auto greeted = [&] {
        int count = 0;
        for (auto &player : players)
            count += player->latest(FrameClient::frameStart('s')).isEmpty() ? 0 : 1;
        return count;
    };
    QTRY_VERIFY_WITH_TIMEOUT(greeted() > 10, 10000);
    const double before = cpuSeconds(server.processId());
    QTest::qWait(2000);
    const double used = cpuSeconds(server.processId()) - before;
    const int taken = greeted();
    qInfo("greeted %d of %zu with %d descriptors; server CPU %.3f s over 2 s", taken, players.size(),
          int(ServerDescriptors), used);
    QVERIFY2(taken < int(players.size()), "the descriptor limit did not bite");
    QVERIFY2(used < 0.5, "the server spins while it is out of descriptors");
    QCOMPARE(server.state(), QProcess::Running);

    // The console dump monitor still finds descriptors to read a dump with: the game host it
    // finds switches everybody who got in to "Running".
    QFile dump(workDir.filePath("condump1.txt"));
    QVERIFY(dump.open(QIODevice::WriteOnly));
    dump.write("Connection accepted by 10.9.8.7:27960\r\n");
    dump.close();
    FrameClient *someoneIn = nullptr;
    for (auto &player : players)
        if (!player->latest(FrameClient::frameStart('s')).isEmpty())
            someoneIn = player.get();
    QVERIFY(someoneIn);
    QVERIFY(!someoneIn->nextStartingWith(FrameClient::frame('g', "3Running")).isEmpty());
    QTRY_VERIFY_WITH_TIMEOUT(!dump.exists(), 10000);

    // Those who got in leave; the ones waiting in the backlog are taken and greeted.
    std::vector<std::unique_ptr<FrameClient>> waiting;
    for (auto &player : players)
        if (player->latest(FrameClient::frameStart('s')).isEmpty())
            waiting.push_back(std::move(player));
        else
            player->socket.abort();
    players = std::move(waiting);
    QTRY_COMPARE_WITH_TIMEOUT(greeted(), int(players.size()), 20000);
}

QTEST_GUILESS_MAIN(TestDescriptors)
#include "tst_descriptors.moc"
