// SPDX-License-Identifier: GPL-3.0-or-later
// Who gets a place at the control socket and for how long, through the real socket of a real
// server: an idle client is ended while a follower and a busy client stay; root and the server's
// own user find a place when the group's members hold every other one, and the log says who
// holds them; clients that pipeline long replies (the players, the bans) without reading hold no
// more than the bound of all replies together, and get every row once they read.
#include <QtTest>

#ifndef Q_OS_WIN
#include <unistd.h>
#endif

#include "AddressRange.h"
#include "ControlFixture.h"
#include "RawControl.h"

namespace {

#ifndef Q_OS_WIN
constexpr uid_t Nobody = 65534;
constexpr gid_t NoGroup = 65534;

// Runs make as the user nobody of the group nogroup: the connections it makes carry those
// credentials for good (the system takes them at connect). Root only.
template <typename Make> bool asNobody(Make make)
{
    if (::setegid(NoGroup) != 0)
        return false;
    if (::seteuid(Nobody) != 0) {
        [[maybe_unused]] const int back = ::setegid(0);
        return false;
    }
    make();
    return ::seteuid(0) == 0 && ::setegid(0) == 0;
}
#endif

// The replies in bytes, each ended by its status line.
QList<QByteArray> replies(const QByteArray &bytes)
{
    QList<QByteArray> all;
    QByteArray reply;
    for (const QByteArray &line : bytes.split('\n')) {
        if (line.isEmpty())
            continue;
        reply += line + '\n';
        if (line.startsWith("OK") || line.startsWith("ERROR")) {
            all << reply;
            reply.clear();
        }
    }
    return all;
}

}  // namespace

class TestControlAdmission : public QObject
{
    Q_OBJECT
private slots:
    void idleClientIsEnded();
    void keptPlacesForRootAndTheServersUser();
    void pipelinedRepliesHeldWithinTheirBound_data();
    void pipelinedRepliesHeldWithinTheirBound();
};

void TestControlAdmission::idleClientIsEnded()
{
    ControlFixture fixture;
    QVERIFY(fixture.start());
    quellmark::ControlLimits limits;
    limits.idleMs = 300;
    fixture.server->control().setLimits(limits);

    RawControl follower(fixture.socketPath);
    QVERIFY(follower.write("events 0 follow\n"));
    RawControl busy(fixture.socketPath);
    RawControl idle(fixture.socketPath);
    QVERIFY(idle.write("status\n"));
    QVERIFY(idle.readUntil([](const QByteArray &r) { return r.endsWith("OK\n"); }));
    QTRY_COMPARE(fixture.server->control().clientCount(), std::size_t(3));

    // The busy client asks again every 50 ms, the idle one does nothing, until it is ended.
    int asked = 0;
    QDeadlineTimer deadline(10000);
    while (!idle.closed && !deadline.hasExpired()) {
        QVERIFY(busy.write("status\n"));
        ++asked;
        QTest::qWait(50);
        idle.readWaiting();
    }
    QVERIFY(idle.closed);
    QVERIFY2(idle.received.endsWith("ERROR idle for 300 ms; closing the connection\n"), idle.received.constData());
    QVERIFY(fixture.logged(QStringLiteral("): dropped: idle for 300 ms")));
    QVERIFY(asked > 1);
    // The follower and the busy one are still there, and served.
    QCOMPARE(fixture.server->control().clientCount(), std::size_t(2));
    QVERIFY(busy.write("status\n"));
    QVERIFY(busy.readUntil([&](const QByteArray &r) { return r.count("OK\n") == asked + 1; }));
    QVERIFY(!follower.closed && !busy.closed);
}

void TestControlAdmission::keptPlacesForRootAndTheServersUser()
{
#ifdef Q_OS_WIN
    QSKIP("connecting as another user of the socket's group is a Unix check: the pipe admits no group");
#else
    if (::geteuid() != 0)
        QSKIP("connecting as another user needs root");
    ControlFixture fixture;
    // nobody reaches the socket as a member of its group.
    QVERIFY(QFile::setPermissions(fixture.directory.path(),
                                  QFileDevice::ReadOwner | QFileDevice::WriteOwner | QFileDevice::ExeOwner
                                      | QFileDevice::ExeGroup | QFileDevice::ExeOther));
    quellmark::ControlPlace place;
    place.group = QString::number(NoGroup);
    QVERIFY(fixture.start(place));
    const quellmark::ControlLimits &limits = fixture.server->control().limits();

    // The group's members take every place but the kept ones.
    std::vector<std::unique_ptr<RawControl>> members;
    QVERIFY(asNobody([&] {
        for (std::size_t i = 0; i <= limits.maxClients; ++i)
            members.push_back(std::make_unique<RawControl>(fixture.socketPath));
    }));
    // (The one too many is refused as soon as the server takes the connections, which may be
    // before it could send its request.)
    for (auto &member : members) {
        QVERIFY(member->connected);
        if (member != members.back())
            QVERIFY(member->write("status\n"));
        QVERIFY(member->readUntil([](const QByteArray &r) { return r.endsWith("OK\n") || r.startsWith("ERROR"); }));
    }
    for (std::size_t i = 0; i < limits.maxClients; ++i)
        QCOMPARE(members[i]->received, QByteArray("| looking\nOK\n"));
    QVERIFY(members.back()->received.startsWith("ERROR too many control clients (64 are connected)"));
    QVERIFY(fixture.logged(QStringLiteral("control socket: refused user nobody (uid 65534), pid %1: all 64 places "
                                          "are taken (held by user nobody (uid 65534): 64)")
                               .arg(::getpid())));

    // Root finds the kept places, and no more.
    std::vector<std::unique_ptr<RawControl>> admins;
    for (std::size_t i = 0; i <= limits.keptPlaces; ++i) {
        admins.push_back(std::make_unique<RawControl>(fixture.socketPath));
        if (i < limits.keptPlaces)
            QVERIFY(admins.back()->write("status\n"));
        QVERIFY(
            admins.back()->readUntil([](const QByteArray &r) { return r.endsWith("OK\n") || r.startsWith("ERROR"); }));
    }
    for (std::size_t i = 0; i < limits.keptPlaces; ++i)
        QCOMPARE(admins[i]->received, QByteArray("| looking\nOK\n"));
    QVERIFY(admins.back()->received.startsWith("ERROR too many control clients (68 are connected)"));
    QVERIFY(fixture.logged(QStringLiteral("control socket: refused user root (uid 0), pid %1: all 68 places are taken "
                                          "(held by user nobody (uid 65534): 64, user root (uid 0): 4)")
                               .arg(::getpid())));
#endif
}

void TestControlAdmission::pipelinedRepliesHeldWithinTheirBound_data()
{
    QTest::addColumn<QByteArray>("request");
    QTest::addColumn<QByteArray>("status");  // the status line of each whole reply
    QTest::newRow("players: 200 players connected") << QByteArray("players") << QByteArray("OK 200 players");
    QTest::newRow("bans: 200 bans with reasons") << QByteArray("bans") << QByteArray("OK 200 bans");
}

void TestControlAdmission::pipelinedRepliesHeldWithinTheirBound()
{
    QFETCH(QByteArray, request);
    QFETCH(QByteArray, status);
    ControlFixture fixture;
    QVERIFY(fixture.start());
    quellmark::ControlLimits limits;
    limits.pauseBytes = 16 * 1024;
    limits.heldBytes = 64 * 1024;
    fixture.server->control().setLimits(limits);
    std::vector<std::unique_ptr<FrameClient>> players;
    if (request == "players") {
        for (int i = 0; i < 200; ++i)
            players.push_back(std::make_unique<FrameClient>(fixture.server->serverPort()));
        QTRY_COMPARE(fixture.server->players().size(), std::size_t(200));
    } else {
        for (int i = 0; i < 200; ++i)
            fixture.server->ban(*quellmark::AddressRange::parse(QStringLiteral("198.51.100.%1").arg(i).toStdString()),
                                0, QString(30, QLatin1Char('r')), QStringLiteral("the test"));
    }

    // Ten clients ask forty times each, over a megabyte of replies each, and read nothing for
    // now through receive buffers of 4 KB.
    const int requests = 40;
    std::vector<std::unique_ptr<RawControl>> clients;
    for (int i = 0; i < 10; ++i) {
        clients.push_back(std::make_unique<RawControl>(fixture.socketPath, 4096));
        QByteArray all;
        for (int k = 0; k < requests; ++k)
            all += request + '\n';
        QVERIFY(clients.back()->write(all));
    }
    quellmark::ControlServer &control = fixture.server->control();
    // What waits for them all grows to the bound and stays within it (a step of rows past it).
    QTRY_VERIFY(control.heldBytes() > limits.heldBytes - limits.pauseBytes);
    for (int i = 0; i < 50; ++i) {
        QTest::qWait(5);
        // Past it, a client that took all of its replies may take one step of 16 rows.
        QVERIFY2(control.heldBytes() <= limits.heldBytes + clients.size() * 2048,
                 qPrintable(QString::number(control.heldBytes())));
    }

    // Once they read, each gets every reply whole: 200 rows and their count, forty times.
    for (auto &client : clients) {
        QVERIFY(client->readUntil([&](const QByteArray &r) { return r.count('\n' + status + '\n') == requests; }));
        const QList<QByteArray> got = replies(client->received);
        QCOMPARE(got.size(), requests);
        for (const QByteArray &reply : got)
            QCOMPARE(reply.count("\n| "), qsizetype(199));
    }
}

QTEST_GUILESS_MAIN(TestControlAdmission)
#include "tst_controladmission.moc"
