// SPDX-License-Identifier: GPL-3.0-or-later
// SIGTERM, SIGINT and SIGHUP raised in this process arrive as Qt signals on the event loop.
#include <QtTest>

#include "SignalEvents.h"

#include <atomic>
#include <signal.h>
#include <thread>
#include <unistd.h>

using namespace quellmark;

namespace {

// Every emission of `events`, in order: "terminate <signo>" or "reload".
void record(SignalEvents &events, QStringList &seen)
{
    QObject::connect(&events, &SignalEvents::terminateRequested,
                     [&seen](int signo) { seen << QStringLiteral("terminate %1").arg(signo); });
    QObject::connect(&events, &SignalEvents::reloadRequested, [&seen] { seen << QStringLiteral("reload"); });
}

// Whether thread `tid` of this process is asleep in the kernel (state S in its stat line).
bool isSleeping(pid_t tid)
{
    QFile stat(QStringLiteral("/proc/self/task/%1/stat").arg(tid));
    if (!stat.open(QIODevice::ReadOnly))
        return false;
    const QByteArray line = stat.readAll();
    const qsizetype afterName = line.lastIndexOf(')');
    return afterName >= 0 && line.mid(afterName + 2, 1) == "S";
}

enum class Sender { Raise, Kill, OtherThread };

void send(int signo, Sender sender)
{
    switch (sender) {
    case Sender::Raise:
        ::raise(signo);
        break;
    case Sender::Kill:
        ::kill(::getpid(), signo);
        break;
    case Sender::OtherThread:
        std::thread([signo] { ::kill(::getpid(), signo); }).join();
        break;
    }
}

struct sigaction currentAction(int signo)
{
    struct sigaction action = {};
    ::sigaction(signo, nullptr, &action);
    return action;
}

}  // namespace

Q_DECLARE_METATYPE(Sender)

class TestSignalEvents : public QObject
{
    Q_OBJECT
private slots:
    void delivers_data();
    void delivers();
    void keepsABurst();
    void restartsInterruptedCalls();
    void restoresPreviousHandling();
    void oneInstanceAtATime();
};

void TestSignalEvents::delivers_data()
{
    QTest::addColumn<int>("signo");
    QTest::addColumn<Sender>("sender");
    QTest::addColumn<QString>("expected");

    QTest::newRow("SIGTERM by raise") << SIGTERM << Sender::Raise << QStringLiteral("terminate 15");
    QTest::newRow("SIGINT by raise") << SIGINT << Sender::Raise << QStringLiteral("terminate 2");
    QTest::newRow("SIGHUP by raise") << SIGHUP << Sender::Raise << QStringLiteral("reload");
    QTest::newRow("SIGTERM by kill") << SIGTERM << Sender::Kill << QStringLiteral("terminate 15");
    QTest::newRow("SIGHUP by kill") << SIGHUP << Sender::Kill << QStringLiteral("reload");
    QTest::newRow("SIGTERM from another thread") << SIGTERM << Sender::OtherThread << QStringLiteral("terminate 15");
    QTest::newRow("SIGHUP from another thread") << SIGHUP << Sender::OtherThread << QStringLiteral("reload");
}

// SIGINT follows as a marker: the signal under test gives exactly its one event, and no other.
void TestSignalEvents::delivers()
{
    QFETCH(int, signo);
    QFETCH(Sender, sender);
    QFETCH(QString, expected);

    SignalEvents events;
    QVERIFY2(events.isActive(), qPrintable(events.errorString()));
    QStringList seen;
    record(events, seen);
    send(signo, sender);
    send(SIGINT, Sender::Raise);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 5000);
    QCOMPARE(seen, (QStringList{expected, QStringLiteral("terminate 2")}));
}

// More signals than one read takes arrive before the loop runs: each one is delivered, in order.
void TestSignalEvents::keepsABurst()
{
    SignalEvents events;
    QVERIFY(events.isActive());
    QStringList seen;
    record(events, seen);
    QStringList expected;
    for (int i = 0; i < 200; ++i) {
        const bool hangUp = i % 3 == 0;
        ::raise(hangUp ? SIGHUP : SIGTERM);
        expected << (hangUp ? QStringLiteral("reload") : QStringLiteral("terminate 15"));
    }
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), expected.size(), 5000);
    QCOMPARE(seen, expected);
}

// A system call the signal interrupts goes on instead of failing with EINTR: a read blocked in
// another thread gets its byte although SIGHUP is handled in that thread while it waits.
void TestSignalEvents::restartsInterruptedCalls()
{
    SignalEvents events;
    QVERIFY(events.isActive());
    QStringList seen;
    record(events, seen);

    int pipeFds[2];
    QCOMPARE(::pipe(pipeFds), 0);
    std::atomic<pid_t> readerTid{0};
    pthread_t reader = {};
    ssize_t result = 0;
    int readErrno = 0;
    std::thread thread([&] {
        reader = ::pthread_self();
        readerTid = ::gettid();
        char byte;
        result = ::read(pipeFds[0], &byte, 1);
        readErrno = errno;
    });
    // Also on a failed check: the reader gets its byte and ends before the pipe goes.
    const auto release = qScopeGuard([&] {
        if (thread.joinable()) {
            [[maybe_unused]] const ssize_t written = ::write(pipeFds[1], "x", 1);
            thread.join();
        }
        ::close(pipeFds[0]);
        ::close(pipeFds[1]);
    });
    QTRY_VERIFY_WITH_TIMEOUT(readerTid != 0 && isSleeping(readerTid), 5000);
    QCOMPARE(::pthread_kill(reader, SIGHUP), 0);
    QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList{QStringLiteral("reload")}, 5000);
    QCOMPARE(::write(pipeFds[1], "x", 1), ssize_t(1));
    thread.join();
    QCOMPARE(result == 1 ? 0 : readErrno, 0);
}

// Whatever handled the three signals before (here: SIGHUP ignored, and the test framework's own
// handlers for the others) is back once the instance is gone.
void TestSignalEvents::restoresPreviousHandling()
{
    struct sigaction ignore = {};
    ignore.sa_handler = SIG_IGN;
    sigemptyset(&ignore.sa_mask);
    struct sigaction hangUpBefore = {};
    QCOMPARE(::sigaction(SIGHUP, &ignore, &hangUpBefore), 0);
    const struct sigaction terminateBefore = currentAction(SIGTERM);
    const struct sigaction interruptBefore = currentAction(SIGINT);
    {
        SignalEvents events;
        QVERIFY(events.isActive());
        QVERIFY(currentAction(SIGHUP).sa_handler != SIG_IGN);
        QVERIFY(currentAction(SIGTERM).sa_handler != terminateBefore.sa_handler);
    }
    QVERIFY(currentAction(SIGHUP).sa_handler == SIG_IGN);
    QVERIFY(currentAction(SIGTERM).sa_handler == terminateBefore.sa_handler);
    QCOMPARE(currentAction(SIGTERM).sa_flags, terminateBefore.sa_flags);
    QVERIFY(currentAction(SIGINT).sa_handler == interruptBefore.sa_handler);
    QCOMPARE(::sigaction(SIGHUP, &hangUpBefore, nullptr), 0);
}

void TestSignalEvents::oneInstanceAtATime()
{
    QStringList seen;
    {
        SignalEvents first;
        QVERIFY(first.isActive());
        record(first, seen);
        {
            SignalEvents second;
            QVERIFY(!second.isActive());
            QCOMPARE(second.errorString(), QStringLiteral("another SignalEvents is active"));
        }
        // The second one leaves the first one's handling in place.
        ::raise(SIGHUP);
        QTRY_COMPARE_WITH_TIMEOUT(seen, QStringList{QStringLiteral("reload")}, 5000);
    }
    SignalEvents next;
    QVERIFY(next.isActive());
    record(next, seen);
    ::raise(SIGTERM);
    QTRY_COMPARE_WITH_TIMEOUT(seen.size(), 2, 5000);
    QCOMPARE(seen.last(), QStringLiteral("terminate 15"));
}

QTEST_GUILESS_MAIN(TestSignalEvents)
#include "tst_signalevents.moc"
