// SPDX-License-Identifier: GPL-3.0-or-later
// One scan of the folder: the first dump is read, all dumps are deleted, and a dump that cannot
// be deleted is announced only once. (Scans spread over ticks: tst_consoledumpscan.)
#include <QtTest>

#include <chrono>
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "DumpFixture.h"

using namespace quellmark;
using namespace quellmark::test;

// The tests drive scanConsoleDumps through a RecordingFolder on a real temporary directory.
// removed holds the names deleted and failed grows with each announced failure, both over all
// scans of a test; names put in refused cannot be deleted.
class TestDumpScan : public QObject
{
    Q_OBJECT
private slots:
    void readsFirstDumpDeletesAll();
    void dumpWithoutAcceptLine();
    void heldDumpAnnouncedOnce();
    void heldDumpReadAgainOnceChanged_data();
    void heldDumpReadAgainOnceChanged();
};

void TestDumpScan::readsFirstDumpDeletesAll()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    // Which file comes first is not fixed, so the expected host is looked up by the name of the
    // dump that was read.
    const std::map<std::string, std::string> hosts = {
        {"condump1.txt", "192.168.0.14:27961"},
        {"condump2.txt", "10.9.8.7:27960"},
    };
    fs::copy_file(dataFile("condump-game.txt"), root / "condump1.txt");
    writeFile(root / "condump2.txt", acceptDump("10.9.8.7:27960"));

    // The directory's own order decides which dump is read: the one the purge met first.
    RecordingFolder folder(root);
    const HostSearch search = scanConsoleDumps(folder);
    // Checked before front() is used below, as that needs a vector that is not empty.
    QCOMPARE(folder.removed.size(), size_t(2));
    QVERIFY(search.found);
    QCOMPARE(search.host, hosts.at(folder.removed.front()));
    QCOMPARE(search.dumpName, folder.removed.front());
    QVERIFY(!fs::exists(root / "condump1.txt"));
    QVERIFY(!fs::exists(root / "condump2.txt"));
}

void TestDumpScan::dumpWithoutAcceptLine()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    fs::copy_file(dataFile("condump-quiet.txt"), root / "condump.txt");
    RecordingFolder folder(root);
    const HostSearch search = scanConsoleDumps(folder);
    QVERIFY(!search.found);
    QCOMPARE(search.host, "");
    // Deletion does not hang on a find: the dump goes although it named no host.
    QCOMPARE(folder.removed, std::vector<std::string>{"condump.txt"});
}

void TestDumpScan::heldDumpAnnouncedOnce()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path held = root / "condump-held.txt";
    writeFile(held, acceptDump("1.1.1.1:27960"));
    RecordingFolder folder(root);
    folder.refused = {"condump-held.txt"};

    HostSearch search = scanConsoleDumps(folder);
    QVERIFY(search.found);
    QCOMPARE(search.host, "1.1.1.1:27960");
    QCOMPARE(folder.failed.size(), size_t(1));
    QVERIFY(fs::exists(held));

    // Passed over now: nothing to announce, and a purge with only it left succeeds.
    search = scanConsoleDumps(folder);
    QVERIFY(!search.found);
    QVERIFY(!firstDump(folder));
    QVERIFY(purgeDumps(folder));

    // Dumps beside it are still read and deleted.
    writeFile(root / "condump-a.txt", acceptDump("2.2.2.2:27960"));
    // Both dumps name the same host, so the check holds whichever is read first.
    writeFile(root / "condump-b.txt", acceptDump("2.2.2.2:27960"));
    search = scanConsoleDumps(folder);
    QVERIFY(search.found);
    QCOMPARE(search.host, "2.2.2.2:27960");
    QCOMPARE(folder.removed.size(), size_t(2));
    // Still the one entry from the first of three scans; a second would mean that the held dump
    // was tried and announced again.
    QCOMPARE(folder.failed.size(), size_t(1));
    QVERIFY(fs::exists(held));
}

// Either a new size or a new time must be enough. The row with neither is left out, since
// heldDumpAnnouncedOnce covers the unchanged dump.
void TestDumpScan::heldDumpReadAgainOnceChanged_data()
{
    QTest::addColumn<bool>("append");
    QTest::addColumn<bool>("newTime");

    QTest::newRow("line appended, new time") << true << true;
    QTest::newRow("line appended, time kept") << true << false;
    QTest::newRow("same size, new time") << false << true;
}

void TestDumpScan::heldDumpReadAgainOnceChanged()
{
    QFETCH(bool, append);
    QFETCH(bool, newTime);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path held = root / "condump-held.txt";
    writeFile(held, acceptDump("1.1.1.1:27960"));
    RecordingFolder folder(root);
    folder.refused = {"condump-held.txt"};
    QCOMPARE(scanConsoleDumps(folder).host, "1.1.1.1:27960");
    QVERIFY(!scanConsoleDumps(folder).found);

    const fs::file_time_type written = fs::last_write_time(held);
    if (append)
        writeFile(held, "Connection accepted by 3.3.3.3:27960\r\n", std::ios::app);
    // Appending changes the file's time by itself, so the old one is put back when only the size
    // is to differ. A new time is a full hour off, so a coarse file clock cannot hide it.
    fs::last_write_time(held, newTime ? written + std::chrono::hours(1) : written);

    HostSearch search = scanConsoleDumps(folder);
    QVERIFY(search.found);
    // The appended line comes last in the dump and wins over 1.1.1.1.
    QCOMPARE(search.host, append ? "3.3.3.3:27960" : "1.1.1.1:27960");
    // One entry from the first scan and one from this: a changed dump is tried anew, and its
    // failure is announced again.
    QCOMPARE(folder.failed.size(), size_t(2));
    QVERIFY(!scanConsoleDumps(folder).found);

    // Deletable again: read once more and gone.
    folder.refused.clear();
    // Two hours differ from both times the rows may have set, so the folder sees one more change;
    // unchanged, the dump would be passed over although it can be deleted now.
    fs::last_write_time(held, written + std::chrono::hours(2));
    search = scanConsoleDumps(folder);
    QVERIFY(search.found);
    QCOMPARE(folder.removed, std::vector<std::string>{"condump-held.txt"});
    QVERIFY(!fs::exists(held));
}

QTEST_GUILESS_MAIN(TestDumpScan)
#include "tst_dumpscan.moc"
