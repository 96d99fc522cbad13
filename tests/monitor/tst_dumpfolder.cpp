// SPDX-License-Identifier: GPL-3.0-or-later
// Which directory entries are console dumps, the purge that deletes them, and a walk of a
// crowded directory in slices.
#include <QtTest>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#ifdef Q_OS_UNIX
#include <sys/stat.h>
#endif
#ifdef Q_OS_WIN
#include <windows.h>
#endif

#include "DumpFixture.h"
#include "DumpFolder.h"
#include "DumpName.h"

using namespace quellmark;
using namespace quellmark::test;

namespace {

// Checks which names and which kinds of directory entry count as console dumps, and that deleting
// dumps leaves the other entries alone. The name rule is tested by itself first, then against real
// entries in a temporary folder, where Kind says what the entries test has to create under the
// given name. Scans and purges mostly go through RecordingFolder, whose lists of removed and
// failed names and whose walk count are compared with what is left on disk. Each test or row makes
// its own temporary folder, so the deletions of one cannot affect another.
enum class Kind { File, Directory, LinkToFile, DanglingLink, Fifo };

}  // namespace

// Needed for the Kind column of entries_data; it has to stand at global scope, outside the unnamed
// namespace.
Q_DECLARE_METATYPE(Kind)

class TestDumpFolder : public QObject
{
    Q_OBJECT
private slots:
    void names_data();
    void names();
    void entries_data();
    void entries();
    void dumpAmongOtherEntries();
    void crowdedFolderWalkedInSlices();
    void fileAlreadyGoneCountsAsDeleted();
    void purgeWalksFolderOnce_data();
    void purgeWalksFolderOnce();
    void missingDirectory();
#ifdef Q_OS_WIN
    void attributes_data();
    void attributes();
#endif
};

void TestDumpFolder::names_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<bool>("dump");

    QTest::newRow("lower case with number") << "condump1.txt" << true;
    QTest::newRow("capitals") << "CONDUMP7.TXT" << true;
    QTest::newRow("mixed case") << "ConDump_Last.TxT" << true;
    QTest::newRow("empty middle") << "condump.txt" << true;
    // The part between "condump" and ".txt" may be anything, even empty: here it is a single dot,
    // and in the row above it has no characters.
    QTest::newRow("dots in the middle") << "condump..txt" << true;
    QTest::newRow("blank in the middle") << "condump 2.txt" << true;
    QTest::newRow("text before") << "mycondump1.txt" << false;
    QTest::newRow("extension after") << "condump1.txt.bak" << false;
    QTest::newRow("hidden") << ".condump1.txt" << false;
    QTest::newRow("other extension") << "condump1.log" << false;
    QTest::newRow("extension without dot") << "condumptxt" << false;
    QTest::newRow("head only") << "condump" << false;
    QTest::newRow("tail only") << ".txt" << false;
    // Head and tail together need 11 characters, and this name has 10, so the dot cannot be
    // counted for both parts.
    QTest::newRow("head and tail overlapping") << "condump.tx" << false;
    QTest::newRow("blank after") << "condump1.txt " << false;
}

void TestDumpFolder::names()
{
    QFETCH(QString, name);
    QFETCH(bool, dump);
    QCOMPARE(isDumpName(name.toStdString()), dump);
    // Only the file name counts, not the directories above it.
    QCOMPARE(isDumpName(fs::path("/tmp/condump-dir") / name.toStdString()), dump);
}

void TestDumpFolder::entries_data()
{
    QTest::addColumn<QString>("name");
    QTest::addColumn<Kind>("kind");
    QTest::addColumn<bool>("dump");

    QTest::newRow("file condump.txt") << "condump.txt" << Kind::File << true;
    QTest::newRow("file in capitals") << "CONDUMP7.TXT" << Kind::File << true;
    QTest::newRow("file mycondump1.txt") << "mycondump1.txt" << Kind::File << false;
    QTest::newRow("file condump1.txt.bak") << "condump1.txt.bak" << Kind::File << false;
    QTest::newRow("directory named like a dump") << "condump2.txt" << Kind::Directory << false;
    QTest::newRow("link named like a dump") << "condump3.txt" << Kind::LinkToFile << false;
    QTest::newRow("dangling link named like a dump") << "condump4.txt" << Kind::DanglingLink << false;
#ifdef Q_OS_UNIX
    // Opening a fifo for reading would wait for a writer: the scan must not get that far.
    QTest::newRow("fifo named like a dump") << "condump5.txt" << Kind::Fifo << false;
#endif
}

void TestDumpFolder::entries()
{
    QFETCH(QString, name);
    QFETCH(Kind, kind);
    QFETCH(bool, dump);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path entry = root / name.toStdString();
    const fs::path target = root / "target.txt";
    const std::string content = acceptDump("10.0.0.1:27960");
    switch (kind) {
    case Kind::File:
        writeFile(entry, content);
        break;
    case Kind::Directory:
        fs::create_directory(entry);
        writeFile(entry / "inside.txt", content);
        break;
    case Kind::LinkToFile:
        writeFile(target, content);
        if (!makeLink(target, entry))
            QSKIP("this user may make no links here");
        break;
    case Kind::DanglingLink:
        if (!makeLink(root / "nowhere.txt", entry))
            QSKIP("this user may make no links here");
        break;
    case Kind::Fifo:
#ifdef Q_OS_UNIX
        QCOMPARE(::mkfifo(entry.c_str(), 0600), 0);
#endif
        break;
    }

    RecordingFolder folder(root);
    const std::optional<fs::path> first = firstDump(folder);
    QCOMPARE(first.has_value(), dump);
    if (first)
        QCOMPARE(first->filename().string(), name.toStdString());

    const HostSearch search = scanConsoleDumps(folder);
    QCOMPARE(search.found, dump);
    QCOMPARE(entryExists(entry), !dump);
    QCOMPARE(folder.removed.size(), size_t(dump ? 1 : 0));
    if (kind == Kind::LinkToFile)
        QCOMPARE(readFile(target), content);
    if (kind == Kind::Directory)
        QCOMPARE(readFile(entry / "inside.txt"), content);
}

void TestDumpFolder::dumpAmongOtherEntries()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    for (const char *name : {"mycondump1.txt", "condump1.txt.bak", "target.txt", "notes.txt"})
        writeFile(root / name, acceptDump("10.0.0.1:1"));
    fs::create_directory(root / "condump2.txt");
    // Where this user may make no links, the other entries are passed over all the same.
    const bool linked = makeLink(root / "target.txt", root / "condump3.txt");
    fs::copy_file(dataFile("condump-game.txt"), root / "condump9.txt");

    RecordingFolder folder(root);
    const HostSearch search = scanConsoleDumps(folder);
    QVERIFY(search.found);
    QCOMPARE(search.host, "192.168.0.14:27961");
    QCOMPARE(folder.removed, std::vector<std::string>{"condump9.txt"});
    QVERIFY(folder.failed.empty());
    for (const char *name : {"mycondump1.txt", "condump1.txt.bak", "target.txt", "notes.txt", "condump2.txt"})
        QVERIFY2(entryExists(root / name), name);
    QCOMPARE(entryExists(root / "condump3.txt"), linked);
    QCOMPARE(readFile(root / "target.txt"), acceptDump("10.0.0.1:1"));
    QVERIFY(purgeDumps(folder));
}

void TestDumpFolder::crowdedFolderWalkedInSlices()
{
    // Ten batches of other entries and a few dumps among them: a walk whose every slice comes
    // too late takes one batch a slice, and finds what one walk in one go finds. The others are
    // directories named like dumps, which every system's search looks at (Windows' search
    // leaves out other names by itself) and the walk passes over.
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const std::size_t others = 10 * DumpFolder::WalkBatch;
    for (std::size_t i = 0; i < others; ++i)
        fs::create_directory(root / ("condump-other" + std::to_string(i) + ".txt"));
    for (const char *name : {"condump1.txt", "condump2.txt", "CONDUMP3.TXT"})
        writeFile(root / name, acceptDump("10.0.0.1:1"));

    DumpFolder folder(root);
    std::vector<fs::path> inOneGo = folder.dumps();
    folder.beginWalk();
    std::size_t slices = 1;
    const auto late = std::chrono::steady_clock::time_point::min();
    while (!folder.walkSome(late) && slices <= others)
        ++slices;
    std::vector<fs::path> inSlices = folder.takeWalked();
    QVERIFY2(slices >= others / DumpFolder::WalkBatch, qPrintable(QString("%1 slices").arg(slices)));
    QVERIFY2(slices <= others / DumpFolder::WalkBatch + 2, qPrintable(QString("%1 slices").arg(slices)));
    QVERIFY(!folder.walkError());
    QCOMPARE(folder.walkCount(), std::size_t(2));
    std::sort(inOneGo.begin(), inOneGo.end());
    std::sort(inSlices.begin(), inSlices.end());
    QCOMPARE(inSlices.size(), std::size_t(3));
    QCOMPARE(inSlices, inOneGo);

    // A walk begun anew starts from the directory's beginning.
    folder.beginWalk();
    QVERIFY(!folder.walkSome(late));
    folder.beginWalk();
    QVERIFY(folder.walkSome(std::chrono::steady_clock::time_point::max()));
    QCOMPARE(folder.takeWalked().size(), std::size_t(3));
}

// Deletes each file just before the inherited removeFile gets to it, so the real deletion finds
// nothing there. The purge must still return true, and the count of 2 shows that it went on to the
// second dump after the first had vanished.
void TestDumpFolder::fileAlreadyGoneCountsAsDeleted()
{
    // The game may delete a dump itself between the search and the deletion.
    class VanishingFolder : public DumpFolder
    {
    public:
        using DumpFolder::DumpFolder;
        int calls = 0;

    protected:
        std::error_code removeFile(const fs::path &file) override
        {
            ++calls;
            fs::remove(file);
            return DumpFolder::removeFile(file);
        }
    };
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    writeFile(root / "condump1.txt", acceptDump("1.1.1.1"));
    writeFile(root / "condump2.txt", acceptDump("2.2.2.2"));
    VanishingFolder folder(root);
    QVERIFY(purgeDumps(folder));
    QCOMPARE(folder.calls, 2);
    QVERIFY(!firstDump(folder));
}

void TestDumpFolder::purgeWalksFolderOnce_data()
{
    // Apart from -1, a row needs a position from 1 to 299: the test looks up the dump before the
    // refused one, and there are 300 dumps.
    QTest::addColumn<int>("refusedAt");  // position in the directory's order, -1 for none

    QTest::newRow("all deleted") << -1;
    QTest::newRow("deletion refused at the 200th") << 199;
}

void TestDumpFolder::purgeWalksFolderOnce()
{
    // Walking the folder again after each deletion made a purge of thousands of dumps among
    // tens of thousands of files take minutes.
    QFETCH(int, refusedAt);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    constexpr int Dumps = 300;
    for (int i = 0; i < Dumps; ++i) {
        // Empty files will do, because purgeDumps deletes without reading.
        writeFile(root / ("condump" + std::to_string(i) + ".txt"), "");
        writeFile(root / ("other" + std::to_string(i) + ".txt"), "");
    }
    RecordingFolder folder(root);
    // Takes the order through a separate DumpFolder, so that this walk does not add to the count
    // of the folder under test. The test relies on the directory giving the same order again while
    // nothing in it changes.
    const std::vector<fs::path> order = DumpFolder(root).dumps();
    QCOMPARE(int(order.size()), Dumps);
    if (refusedAt >= 0)
        folder.refused = {order[size_t(refusedAt)].filename().string()};

    QCOMPARE(purgeDumps(folder), refusedAt < 0);
    QCOMPARE(folder.walkCount(), size_t(1));
    // The purge stops at the first refusal. With refusedAt 199, positions 0 to 198 are deleted,
    // which makes 199 names with order[198] as the last, and 300 - 199 = 101 dumps stay on disk,
    // the refused one among them.
    QCOMPARE(int(folder.removed.size()), refusedAt < 0 ? Dumps : refusedAt);
    if (refusedAt >= 0)
        QCOMPARE(folder.removed.back(), order[size_t(refusedAt) - 1].filename().string());
    QCOMPARE(int(DumpFolder(root).dumps().size()), refusedAt < 0 ? 0 : Dumps - refusedAt);
}

void TestDumpFolder::missingDirectory()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    DumpFolder folder(fs::path(dir.path().toStdString()) / "gone");
    QVERIFY(!firstDump(folder));
    QVERIFY(purgeDumps(folder));
    QVERIFY(!scanConsoleDumps(folder).found);
}

#ifdef Q_OS_WIN
// What the file's own attributes make of a dump on Windows: hidden and system files are no
// dumps for the game's search, so neither read nor deleted; a read-only one is read, and the
// system refuses to delete it.
void TestDumpFolder::attributes_data()
{
    QTest::addColumn<uint>("attributes");
    QTest::addColumn<bool>("read");
    QTest::addColumn<bool>("deleted");

    QTest::newRow("archive") << uint(FILE_ATTRIBUTE_ARCHIVE) << true << true;
    QTest::newRow("hidden") << uint(FILE_ATTRIBUTE_HIDDEN) << false << false;
    QTest::newRow("system") << uint(FILE_ATTRIBUTE_SYSTEM) << false << false;
    QTest::newRow("hidden and system") << uint(FILE_ATTRIBUTE_HIDDEN | FILE_ATTRIBUTE_SYSTEM) << false << false;
    QTest::newRow("read-only") << uint(FILE_ATTRIBUTE_READONLY) << true << false;
    QTest::newRow("read-only and hidden") << uint(FILE_ATTRIBUTE_READONLY | FILE_ATTRIBUTE_HIDDEN) << false << false;
}

void TestDumpFolder::attributes()
{
    QFETCH(uint, attributes);
    QFETCH(bool, read);
    QFETCH(bool, deleted);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path dump = root / "condump1.txt";
    writeFile(dump, acceptDump("10.0.0.7:27960"));
    QVERIFY(::SetFileAttributesW(dump.c_str(), attributes));
    // The system may add the archive bit of its own.
    QCOMPARE(::GetFileAttributesW(dump.c_str()) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE),
             DWORD(attributes) & ~DWORD(FILE_ATTRIBUTE_ARCHIVE));

    DumpFolder folder(root);
    const HostSearch search = scanConsoleDumps(folder);
    QCOMPARE(search.found, read);
    if (read)
        QCOMPARE(search.host, "10.0.0.7:27960");
    QCOMPARE(entryExists(dump), !deleted);
    // QTemporaryDir removes only what it may.
    ::SetFileAttributesW(dump.c_str(), FILE_ATTRIBUTE_NORMAL);
}
#endif

QTEST_GUILESS_MAIN(TestDumpFolder)
#include "tst_dumpfolder.moc"
