// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor's scan spread over ticks: one walk of the folder per tick, work left at the
// deadline taken up by the next tick, the host of the first dump handed out only once the dumps
// of its scan are gone, a dump still being written read no further than its size at open, and
// a refused deletion reported once.
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <string>
#include <system_error>
#include <vector>

#include "ConsoleDumpScan.h"
#include "DumpFixture.h"

using namespace quellmark;
using namespace quellmark::test;

Q_DECLARE_METATYPE(std::errc)

namespace {

using Clock = std::chrono::steady_clock;

// A deadline already past: each tick then takes exactly its one guaranteed step.
const Clock::time_point Late = Clock::time_point();
const Clock::time_point NoLimit = Clock::time_point::max();

// Far more ticks than any scan here needs; only a scan that never ends reaches it.
constexpr int TickLimit = 100000;

std::string hostOf(int index)
{
    return "10.7.0." + std::to_string(index) + ":27960";
}

// Console lines of about bytes bytes, no accept line among them.
std::string chatter(std::size_t bytes)
{
    std::string text;
    while (text.size() < bytes)
        text += "Sarge was railed by Visor\r\n";
    return text;
}

std::vector<fs::path> dumpsOnDisk(const fs::path &root)
{
    return DumpFolder(root).dumps();
}

}  // namespace

class TestConsoleDumpScan : public QObject
{
    Q_OBJECT
private slots:
    void hostAnnouncedAfterItsPurge_data();
    void hostAnnouncedAfterItsPurge();
    void refusedDeletionEndsScan();
    void dumpWrittenDuringTick_data();
    void dumpWrittenDuringTick();
    void growingDumpReadToItsSizeAtOpen_data();
    void growingDumpReadToItsSizeAtOpen();
    void refusedDeletionReportedOnce_data();
    void refusedDeletionReportedOnce();
};

void TestConsoleDumpScan::hostAnnouncedAfterItsPurge_data()
{
    QTest::addColumn<int>("dumps");
    QTest::addColumn<bool>("firstHasHost");
    QTest::addColumn<int>("firstBytes");
    QTest::addColumn<bool>("late");

    QTest::newRow("one dump, late ticks") << 1 << true << 0 << true;
    QTest::newRow("five dumps, late ticks") << 5 << true << 0 << true;
    QTest::newRow("first dump longer than three reads, late ticks") << 3 << true << int(3 * DumpReadChunk) << true;
    QTest::newRow("first dump without accept line, late ticks") << 4 << false << 0 << true;
    QTest::newRow("forty dumps, no deadline") << 40 << true << int(3 * DumpReadChunk) << false;
}

void TestConsoleDumpScan::hostAnnouncedAfterItsPurge()
{
    QFETCH(int, dumps);
    QFETCH(bool, firstHasHost);
    QFETCH(int, firstBytes);
    QFETCH(bool, late);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    for (int i = 0; i < dumps; ++i)
        writeFile(root / ("condump" + std::to_string(i) + ".txt"), acceptDump(hostOf(i)));
    writeFile(root / "notes.txt", acceptDump("10.9.9.9:27960"));
    // The one the scan reads: the first in the directory's order.
    const fs::path first = dumpsOnDisk(root).front();
    const std::string firstHost = "10.8.8.8:27960";
    // The accept line at the start: a reading that stopped after one piece would still find it.
    writeFile(first, firstHasHost ? acceptDump(firstHost) + chatter(size_t(firstBytes)) : chatter(size_t(firstBytes)));

    RecordingFolder folder(root);
    ConsoleDumpScan scan(folder);
    HostSearch search;
    int ticks = 0;
    do {
        QVERIFY2(!search.found, "announced before the scan ended");
        search = scan.tick(late ? Late : NoLimit);
        ++ticks;
    } while (scan.scanning() && ticks < TickLimit);

    QVERIFY(!scan.scanning());
    // When the host comes out, its scan's dumps are gone, and it comes from the first of them.
    QVERIFY(dumpsOnDisk(root).empty());
    QCOMPARE(int(folder.removed.size()), dumps);
    QCOMPARE(search.found, firstHasHost);
    QCOMPARE(search.host, firstHasHost ? firstHost : "");
    QCOMPARE(search.dumpName, firstHasHost ? first.filename().string() : "");
    QVERIFY(fs::exists(root / "notes.txt"));
    // However many ticks the scan took, it walked the folder once.
    QCOMPARE(folder.walkCount(), size_t(1));
    if (late)
        QVERIFY2(ticks > dumps, "the work was not spread over ticks");
    else
        QCOMPARE(ticks, 1);

    // The next tick starts a scan of its own, which finds nothing.
    QVERIFY(!scan.tick(NoLimit).found);
    QCOMPARE(folder.walkCount(), size_t(2));
}

void TestConsoleDumpScan::refusedDeletionEndsScan()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    for (int i = 0; i < 5; ++i)
        writeFile(root / ("condump" + std::to_string(i) + ".txt"), acceptDump(hostOf(i)));
    const std::vector<fs::path> order = dumpsOnDisk(root);
    const auto hostOfDump = [](const fs::path &dump) { return "10.7.0." + dump.stem().string().substr(7) + ":27960"; };

    RecordingFolder folder(root);
    folder.refused = {order[2].filename().string()};
    ConsoleDumpScan scan(folder);
    const auto runScan = [&] {
        HostSearch search;
        for (int ticks = 0; !search.found && ticks < TickLimit; ++ticks)
            search = scan.tick(Late);
        return search;
    };

    // The refused dump ends the scan: the host comes out, the dumps after it wait.
    HostSearch search = runScan();
    QCOMPARE(search.host, hostOfDump(order[0]));
    QVERIFY(!scan.scanning());
    QCOMPARE(folder.removed, (std::vector<std::string>{order[0].filename().string(), order[1].filename().string()}));
    QCOMPARE(dumpsOnDisk(root).size(), size_t(3));

    // The next scan passes over the refused one and reads the first dump after it.
    search = runScan();
    QCOMPARE(search.host, hostOfDump(order[3]));
    QCOMPARE(search.dumpName, order[3].filename().string());
    QCOMPARE(folder.removed.size(), size_t(4));
    QCOMPARE(folder.failed.size(), size_t(1));
    QCOMPARE(dumpsOnDisk(root), std::vector<fs::path>{order[2]});
}

void TestConsoleDumpScan::dumpWrittenDuringTick_data()
{
    QTest::addColumn<bool>("sameName");

    QTest::newRow("new dump beside the deleted one") << false;
    QTest::newRow("deleted dump written again at once") << true;
}

void TestConsoleDumpScan::dumpWrittenDuringTick()
{
    // The game writes a dump while the tick deletes: the tick does not walk the folder again for
    // it; the next tick reads it.
    class LateDumpFolder : public RecordingFolder
    {
    public:
        using RecordingFolder::RecordingFolder;
        fs::path late;

    protected:
        std::error_code removeFile(const fs::path &file) override
        {
            const std::error_code done = RecordingFolder::removeFile(file);
            if (!late.empty())
                writeFile(late, acceptDump("172.16.0.2:27960"));
            late.clear();
            return done;
        }
    };
    QFETCH(bool, sameName);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    writeFile(root / "condump1.txt", acceptDump("172.16.0.1:27960"));
    const fs::path lateDump = root / (sameName ? "condump1.txt" : "condump2.txt");
    LateDumpFolder folder(root);
    folder.late = lateDump;
    ConsoleDumpScan scan(folder);

    HostSearch search = scan.tick(NoLimit);
    QCOMPARE(search.host, "172.16.0.1:27960");
    QCOMPARE(folder.walkCount(), size_t(1));
    QVERIFY(fs::exists(lateDump));

    search = scan.tick(NoLimit);
    QCOMPARE(search.host, "172.16.0.2:27960");
    QCOMPARE(search.dumpName, sameName ? "condump1.txt" : "condump2.txt");
    QCOMPARE(folder.walkCount(), size_t(2));
    QVERIFY(dumpsOnDisk(root).empty());
}

void TestConsoleDumpScan::growingDumpReadToItsSizeAtOpen_data()
{
    QTest::addColumn<QByteArray>("atOpen");
    QTest::addColumn<QByteArray>("appended");
    QTest::addColumn<QString>("host");

    const QByteArray line1("Connection accepted by 10.0.0.1:27960\r\n");
    QTest::newRow("whole accept line appended")
        << line1 << QByteArray("Connection accepted by 10.0.0.2:27960\r\n") << "10.0.0.1:27960";
    QTest::newRow("half-written last line finished after open")
        << line1 + "Connection accepted by 10.0.0.2:2" << QByteArray("7960\r\n") << "10.0.0.1:27960";
    QTest::newRow("half-written last line, more lines after open")
        << line1 + "Connection accepted by 10.0.0.2:2" << QByteArray("7960\r\nSarge entered the game\r\n")
        << "10.0.0.1:27960";
    // Nothing written since the open: the last line is the file's end and counts.
    QTest::newRow("last line without LF, file unchanged")
        << line1 + "Connection accepted by 10.0.0.2:27960" << QByteArray() << "10.0.0.2:27960";
    QTest::newRow("accept line beyond several reads appended")
        << line1 + QByteArray::fromStdString(chatter(3 * DumpReadChunk))
        << QByteArray("Connection accepted by 10.0.0.3:27960\r\n") << "10.0.0.1:27960";
}

void TestConsoleDumpScan::growingDumpReadToItsSizeAtOpen()
{
    QFETCH(QByteArray, atOpen);
    QFETCH(QByteArray, appended);
    QFETCH(QString, host);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path dump = root / "condump.txt";
    writeFile(dump, atOpen.toStdString());

    RecordingFolder folder(root);
    ConsoleDumpScan scan(folder);
    // Late ticks take one step each: the walk, then the open.
    QVERIFY(!scan.tick(Late).found);
    QVERIFY(!scan.tick(Late).found);
    writeFile(dump, appended.toStdString(), std::ios::app);

    HostSearch search;
    for (int ticks = 0; scan.scanning() && ticks < TickLimit; ++ticks)
        search = scan.tick(Late);
    QVERIFY(search.found);
    QCOMPARE(QString::fromStdString(search.host), host);
    QCOMPARE(folder.removed, std::vector<std::string>{"condump.txt"});
}

void TestConsoleDumpScan::refusedDeletionReportedOnce_data()
{
    QTest::addColumn<std::errc>("refusal");
    QTest::addColumn<bool>("perDump");

    // Each dump that cannot be deleted is reported, once: it is passed over from then on.
    QTest::newRow("no permission") << std::errc::permission_denied << true;
    // A read-only file system is the folder's state: reported when it begins, not per dump.
    QTest::newRow("read-only file system") << std::errc::read_only_file_system << false;
}

void TestConsoleDumpScan::refusedDeletionReportedOnce()
{
    QFETCH(std::errc, refusal);
    QFETCH(bool, perDump);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    for (int i = 0; i < 3; ++i)
        writeFile(root / ("condump" + std::to_string(i) + ".txt"), acceptDump(hostOf(i)));
    const std::vector<fs::path> order = dumpsOnDisk(root);

    RecordingFolder folder(root);
    folder.refusal = refusal;
    for (const fs::path &dump : order)
        folder.refused.insert(dump.filename().string());
    std::vector<ScanProblem> problems;
    ConsoleDumpScan scan(folder, [&](const ScanProblem &problem) { problems.push_back(problem); });

    // One scan per dump, each stopped by its refused deletion, then one that finds them all
    // passed over.
    for (int i = 0; i < 4; ++i)
        scan.tick(NoLimit);
    QCOMPARE(folder.failed.size(), order.size());
    QCOMPARE(problems.size(), perDump ? order.size() : size_t(1));
    for (std::size_t i = 0; i < problems.size(); ++i) {
        QCOMPARE(problems[i].error, std::make_error_code(refusal));
        QCOMPARE(problems[i].kind,
                 perDump ? ScanProblem::Kind::UndeletableDump : ScanProblem::Kind::FolderNotAccessible);
        QCOMPARE(problems[i].dumpName, perDump ? order[i].filename().string() : "");
    }

    // Deletions work again for a while, then are refused again: reported again.
    folder.refused.clear();
    writeFile(root / "condump-new.txt", acceptDump("10.7.1.1:27960"));
    scan.tick(NoLimit);
    QCOMPARE(folder.removed, std::vector<std::string>{"condump-new.txt"});
    const std::size_t before = problems.size();
    folder.refused = {"condump-again.txt"};
    writeFile(root / "condump-again.txt", acceptDump("10.7.1.2:27960"));
    QCOMPARE(scan.tick(NoLimit).host, "10.7.1.2:27960");
    QCOMPARE(problems.size(), before + 1);
}

QTEST_GUILESS_MAIN(TestConsoleDumpScan)
#include "tst_consoledumpscan.moc"
