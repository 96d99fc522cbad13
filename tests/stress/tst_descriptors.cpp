// SPDX-License-Identifier: GPL-3.0-or-later
// The built server with a small descriptor limit: connections beyond it wait in the backlog
// without crashing the server or making it spin, and are taken once descriptors are free; while
// connections that have sent nothing hold the descriptors, the oldest of them make room for a
// newcomer, and the log says so.
#include <QtTest>

#include <QFile>
#include <QProcess>
#include <QTemporaryDir>

#include <functional>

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

// A player that names itself as soon as it is connected: it takes part, and is never ended for
// room.
std::unique_ptr<FrameClient> namedPlayer(int number)
{
    auto player = std::make_unique<FrameClient>(ServerPort);
    FrameClient *raw = player.get();
    const auto name = [raw, number] { raw->send(FrameClient::frame('n', "p" + QByteArray::number(number))); };
    if (raw->socket.state() == QAbstractSocket::ConnectedState)
        name();
    else
        QObject::connect(&raw->socket, &QTcpSocket::connected, raw, name);
    return player;
}

// The built server with ServerDescriptors descriptors, in a working directory of its own.
class SmallServer
{
public:
    SmallServer()
    {
        QProcessEnvironment env = QProcessEnvironment::systemEnvironment();
        env.insert("QT_QPA_PLATFORM", "offscreen");
        env.insert("QUELLMARK_HEADLESS", "1");
        process.setProcessEnvironment(env);
        process.setWorkingDirectory(workDir.path());
        process.setChildProcessModifier([] {
            const rlimit small{ServerDescriptors, ServerDescriptors};
            ::setrlimit(RLIMIT_NOFILE, &small);
        });
        process.start(QUELLMARK_SERVER, {});
    }
    ~SmallServer()
    {
        process.kill();
        process.waitForFinished(5000);
    }

    // The first player that gets in, once the server listens.
    std::unique_ptr<FrameClient> firstPlayer(const std::function<std::unique_ptr<FrameClient>()> &make)
    {
        QDeadlineTimer listening(10000);
        while (!listening.hasExpired()) {
            auto first = make();
            if (first->waitConnected())
                return first;
            QTest::qWait(100);
        }
        return nullptr;
    }

    QByteArray log()
    {
        errors += process.readAllStandardError();
        return errors;
    }

    QTemporaryDir workDir;
    QProcess process;
    QByteArray errors;
};

int greetedOf(const std::vector<std::unique_ptr<FrameClient>> &players)
{
    int count = 0;
    for (auto &player : players)
        count += player->latest(FrameClient::frameStart('s')).isEmpty() ? 0 : 1;
    return count;
}
}  // namespace

class TestDescriptors : public QObject
{
    Q_OBJECT
private slots:
    void initTestCase();
    void exhaustionNeitherCrashesNorSpins();  // nor blinds the monitor
    void silentConnectionsMakeRoom();
};

void TestDescriptors::initTestCase()
{
    quellmark::raiseDescriptorLimit();
    QVERIFY2(portIsFree(ServerPort), "another program listens on port 27030");
}

void TestDescriptors::exhaustionNeitherCrashesNorSpins()
{
    // Players that take part: nobody is ended to make room for the ones beyond the limit.
    SmallServer small;
    QProcess &server = small.process;
    QVERIFY(server.waitForStarted(10000));
    std::vector<std::unique_ptr<FrameClient>> players;
    int number = 0;
    players.push_back(small.firstPlayer([&] { return namedPlayer(number++); }));
    QVERIFY(players.front());
    for (int i = 1; i < PlayerCount; ++i)
        players.push_back(namedPlayer(number++));

    const auto greeted = [&] { return greetedOf(players); };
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
    QFile dump(small.workDir.filePath("condump1.txt"));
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
    QVERIFY2(!small.log().contains("left: ended to make room"), small.log().constData());
}

void TestDescriptors::silentConnectionsMakeRoom()
{
    // Connections that never send a frame hold every descriptor the server has; more wait in
    // the backlog. The oldest silent ones are ended to make room, and a newcomer who takes part
    // is greeted within a second, while the log says why the others went.
    SmallServer small;
    QVERIFY(small.process.waitForStarted(10000));
    std::vector<std::unique_ptr<FrameClient>> silent;
    silent.push_back(small.firstPlayer([] { return std::make_unique<FrameClient>(ServerPort); }));
    QVERIFY(silent.front());
    for (int i = 1; i < PlayerCount; ++i)
        silent.push_back(std::make_unique<FrameClient>(ServerPort));
    // Every one of them is greeted in the end, the later ones in the room the earlier made.
    QTRY_COMPARE_WITH_TIMEOUT(greetedOf(silent), int(silent.size()), 10000);
    QTRY_VERIFY(small.log().contains("warning: out of descriptors with "));

    // The server is full of silent connections again; a newcomer gets in.
    QTest::qWait(1100);  // all of them silent for longer than the grace
    FrameClient newcomer(ServerPort);
    QTRY_VERIFY_WITH_TIMEOUT(!newcomer.latest(FrameClient::frameStart('s')).isEmpty(), 1000);
    newcomer.send(FrameClient::frame('n', "Nia") + FrameClient::frame('m', "hello"));
    QCOMPARE(newcomer.nextStartingWith(FrameClient::frameStart('m')), FrameClient::frame('m', "Nia:hello"));

    const QByteArray log = small.log();
    QCOMPARE(log.count("warning: out of descriptors with "), qsizetype(1));
    QVERIFY2(log.contains("left: ended to make room for newcomers: it had sent nothing, and the server had no "
                          "descriptor left"),
             log.constData());
    QCOMPARE(small.process.state(), QProcess::Running);
}

QTEST_GUILESS_MAIN(TestDescriptors)
#include "tst_descriptors.moc"
