// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor on the event loop: a scan that needs many slices goes on in the next turns of the
// loop, not at the next tick, and the host comes out in the tick that found it; stopping the
// monitor stops the slices; what the monitor cannot do goes to its problem signal, once.
#include <QtTest>

#include <QDir>
#include <QSignalSpy>
#include <QTemporaryDir>
#include <QTimer>

#include <cerrno>
#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "ConsoleDumpMonitor.h"
#include "DumpFixture.h"

using namespace quellmark;
using namespace quellmark::test;

namespace {

// Each slice takes its one guaranteed step and no more: a walk, an open, a read or a deletion.
constexpr std::chrono::milliseconds OneStep(0);

// More dumps than a few slices can delete with one step each.
constexpr int ManyDumps = 20;

// Far more turns of the event loop than a scan of ManyDumps needs when its slices run.
constexpr int ManyTurns = 500;

// Bound of the waits; nothing here takes near that long.
constexpr int WaitMs = 10000;

std::string hostOf(int index)
{
    return "10.6.0." + std::to_string(index) + ":27960";
}

std::vector<fs::path> writeDumps(const fs::path &root)
{
    for (int i = 0; i < ManyDumps; ++i)
        writeFile(root / ("condump" + std::to_string(i) + ".txt"), acceptDump(hostOf(i)));
    return DumpFolder(root).dumps();
}

std::string hostOfDump(const fs::path &dump)
{
    return "10.6.0." + dump.stem().string().substr(7) + ":27960";
}

// The monitor's 3 s timer, put off for an hour: no tick can come while the test runs, so
// whatever the monitor does after the tick the test gives it is the work of its slices.
QTimer *putOffTicks(ConsoleDumpMonitor &monitor)
{
    auto *ticks = monitor.findChild<QTimer *>(QStringLiteral("TMonitor"));
    if (ticks)
        ticks->setInterval(3600 * 1000);
    return ticks;
}

bool runningAsRoot()
{
#ifdef Q_OS_UNIX
    return ::geteuid() == 0;
#else
    return false;
#endif
}

}  // namespace

class TestDumpMonitor : public QObject
{
    Q_OBJECT
private slots:
    void hostComesInTheTickThatFindsIt();
    void stoppingStopsTheSlices();
    void folderNotAccessibleLoggedOncePerChange();
    void problemTexts_data();
    void problemTexts();
    void refusedFilesLoggedOnce_data();
    void refusedFilesLoggedOnce();
};

void TestDumpMonitor::hostComesInTheTickThatFindsIt()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const std::vector<fs::path> dumps = writeDumps(root);

    ConsoleDumpMonitor monitor(dir.path(), nullptr, OneStep);
    QTimer *ticks = putOffTicks(monitor);
    QVERIFY(ticks);
    QSignalSpy tickSpy(ticks, &QTimer::timeout);
    QSignalSpy found(&monitor, &ConsoleDumpMonitor::hostFound);
    QSignalSpy problems(&monitor, &ConsoleDumpMonitor::problem);

    // Something else waiting on the loop, the way the players' relay does: it gets its turn
    // between the slices, before the scan is over.
    bool relayHadTurn = false;
    bool relayBeforeHost = false;
    connect(&monitor, &ConsoleDumpMonitor::hostFound, this, [&] { relayBeforeHost = relayHadTurn; });

    monitor.TMonitorTimer();
    QVERIFY2(found.isEmpty(), "the scan was to need more than one slice");
    QTimer::singleShot(0, this, [&] { relayHadTurn = true; });

    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, WaitMs);
    QCOMPARE(tickSpy.count(), 0);
    QVERIFY(relayBeforeHost);
    QCOMPARE(found.first().at(0).value<std::string>(), hostOfDump(dumps.front()));
    QVERIFY(DumpFolder(root).dumps().empty());
    QVERIFY(problems.isEmpty());
}

void TestDumpMonitor::stoppingStopsTheSlices()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const std::vector<fs::path> dumps = writeDumps(root);

    ConsoleDumpMonitor monitor(dir.path(), nullptr, OneStep);
    QVERIFY(putOffTicks(monitor));
    QSignalSpy found(&monitor, &ConsoleDumpMonitor::hostFound);

    monitor.TMonitorTimer();
    monitor.setEnabled(false);
    for (int turn = 0; turn < ManyTurns; ++turn)
        QCoreApplication::processEvents();
    QVERIFY(found.isEmpty());
    QCOMPARE(DumpFolder(root).dumps().size(), dumps.size());

    // Running again, the scan goes on where it stopped, still without a tick.
    monitor.setEnabled(true);
    QTRY_COMPARE_WITH_TIMEOUT(found.count(), 1, WaitMs);
    QCOMPARE(found.first().at(0).value<std::string>(), hostOfDump(dumps.front()));
    QVERIFY(DumpFolder(root).dumps().empty());
}

void TestDumpMonitor::folderNotAccessibleLoggedOncePerChange()
{
    // A folder that is not there is what a service sees of one it may not look into.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const QString folder = dir.filePath(QStringLiteral("dumps"));
    ConsoleDumpMonitor monitor(folder, nullptr);
    monitor.setEnabled(false);
    QSignalSpy problems(&monitor, &ConsoleDumpMonitor::problem);

    for (int tick = 0; tick < 3; ++tick)
        monitor.ScanConsoleDumps();
    QCOMPARE(problems.count(), 1);
    QCOMPARE(problems.first().at(0).toString(),
             QStringLiteral("console dump folder %1 not accessible: hidden or read-only for the service "
                            "(No such file or directory)")
                 .arg(folder));

    QVERIFY(QDir().mkdir(folder));
    monitor.ScanConsoleDumps();
    monitor.ScanConsoleDumps();
    QCOMPARE(problems.count(), 1);

    QVERIFY(QDir().rmdir(folder));
    monitor.ScanConsoleDumps();
    monitor.ScanConsoleDumps();
    QCOMPARE(problems.count(), 2);
}

void TestDumpMonitor::problemTexts_data()
{
    QTest::addColumn<int>("kind");
    QTest::addColumn<int>("error");
    QTest::addColumn<QString>("text");

    QTest::newRow("unreadable dump") << int(ScanProblem::Kind::UnreadableDump) << int(EACCES)
                                     << "cannot read console dump condump1.txt: Permission denied";
    QTest::newRow("dump held by the game") << int(ScanProblem::Kind::UndeletableDump) << int(EBUSY)
                                           << "cannot delete console dump condump1.txt: Device or resource busy; "
                                              "it stays until it changes";
    QTest::newRow("read-only file system") << int(ScanProblem::Kind::FolderNotAccessible) << int(EROFS)
                                           << "console dump folder /srv/game not accessible: hidden or read-only "
                                              "for the service (Read-only file system)";
}

void TestDumpMonitor::problemTexts()
{
    QFETCH(int, kind);
    QFETCH(int, error);
    QFETCH(QString, text);
    const bool dumpKind = kind != int(ScanProblem::Kind::FolderNotAccessible);
    const ScanProblem problem{ScanProblem::Kind(kind), dumpKind ? "condump1.txt" : "",
                              std::error_code(error, std::generic_category())};
    QCOMPARE(scanProblemText(problem, QStringLiteral("/srv/game")), text);
}

void TestDumpMonitor::refusedFilesLoggedOnce_data()
{
    QTest::addColumn<bool>("onDump");
    QTest::addColumn<int>("mode");
    QTest::addColumn<QString>("text");  // %1: the folder
    QTest::addColumn<bool>("dumpStays");
    QTest::addColumn<int>("hosts");

    QTest::newRow("dump without read permission")
        << true << 0 << "cannot read console dump condump1.txt: Permission denied" << false << 0;
    QTest::newRow("folder without write permission")
        << false << 0500 << "cannot delete console dump condump1.txt: Permission denied; it stays until it changes"
        << true << 1;
    QTest::newRow("folder without read permission")
        << false << 0300
        << "console dump folder %1 not accessible: hidden or read-only for the service (Permission denied)" << true
        << 0;
}

void TestDumpMonitor::refusedFilesLoggedOnce()
{
    // Permissions through the real file system. Root passes them all (as in CI); the refusals
    // themselves are tested for root too in tst_consoledumpscan, through the folder's deletion.
    if (runningAsRoot())
        QSKIP("running as root, which file permissions do not stop");
#ifdef Q_OS_UNIX
    QFETCH(bool, onDump);
    QFETCH(int, mode);
    QFETCH(QString, text);
    QFETCH(bool, dumpStays);
    QFETCH(int, hosts);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path dump = root / "condump1.txt";
    writeFile(dump, acceptDump("10.6.1.1:27960"));
    QCOMPARE(::chmod((onDump ? dump : root).c_str(), mode_t(mode)), 0);

    ConsoleDumpMonitor monitor(dir.path(), nullptr);
    monitor.setEnabled(false);
    QSignalSpy problems(&monitor, &ConsoleDumpMonitor::problem);
    QSignalSpy found(&monitor, &ConsoleDumpMonitor::hostFound);
    for (int tick = 0; tick < 3; ++tick)
        monitor.ScanConsoleDumps();
    ::chmod(root.c_str(), 0700);  // for QTemporaryDir to remove it

    QCOMPARE(problems.count(), 1);
    QCOMPARE(problems.first().at(0).toString(), text.contains("%1") ? text.arg(dir.path()) : text);
    QCOMPARE(entryExists(dump), dumpStays);
    QCOMPARE(found.count(), hosts);
#endif
}

QTEST_GUILESS_MAIN(TestDumpMonitor)
#include "tst_dumpmonitor.moc"
