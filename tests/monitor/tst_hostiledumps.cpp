// SPDX-License-Identifier: GPL-3.0-or-later
// The monitor against entries and files it may meet in a working directory it does not control:
// directories and links named like dumps, binary noise, files of a gigabyte without a line end,
// a dump that changes between the search and the reading, and a dump still being written. Each
// scan must end, read only what the text rules allow and leave everything but dumps untouched.
#include <QtTest>

#include <atomic>
#include <chrono>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <future>
#include <optional>
#include <random>
#include <string>
#include <string_view>
#include <system_error>
#include <thread>
#include <vector>

#ifdef Q_OS_UNIX
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#endif

#include "DumpFixture.h"
#include "DumpFolder.h"
#include "DumpLineScanner.h"
#include "DumpReader.h"
#include "PlainDumpReading.h"

using namespace quellmark;
using namespace quellmark::test;

namespace {

constexpr std::uintmax_t OneGigabyte = std::uintmax_t(1) << 30;

// Far beyond what any of these scans needs; only a scan stuck for good reaches it.
constexpr std::chrono::seconds HangLimit(30);

enum class Entry { Directory, LinkToDump, LinkToDevZero, LinkToFifo, Fifo, Gone };
enum class Noise { AllBytes, No1A, ShortLinesWithAccepts };

// Runs work on a thread of its own and waits for it at most HangLimit. Work still running then
// (a reader waiting in the open of a fifo) is released by opening the fifo for writing, so
// that the thread can be joined and the test fails instead of hanging.
bool finishes(const std::function<void()> &work, const fs::path &fifo = {})
{
    std::promise<void> done;
    std::future<void> finished = done.get_future();
    std::thread thread([&] {
        work();
        done.set_value();
    });
    const bool inTime = finished.wait_for(HangLimit) == std::future_status::ready;
#ifdef Q_OS_UNIX
    if (!inTime && !fifo.empty()) {
        const int writer = ::open(fifo.c_str(), O_WRONLY | O_NONBLOCK);
        if (writer >= 0)
            ::close(writer);
    }
#else
    Q_UNUSED(fifo);
#endif
    thread.join();
    return inTime;
}

// Makes entry a kind of thing other than a dump; what it points to lies in outside, beyond
// the scanned folder, where the scan must not touch it. False when the system does not let this
// user make it (a link on Windows without the right to, under Wine).
bool makeEntry(Entry kind, const fs::path &entry, const fs::path &outside)
{
    switch (kind) {
    case Entry::Directory:
        fs::create_directory(entry);
        // Dumps are looked for in the folder itself, not below it.
        writeFile(entry / "condump1.txt", acceptDump("10.9.9.1:27960"));
        break;
    case Entry::LinkToDump:
        writeFile(outside / "condump-target.txt", acceptDump("10.9.9.2:27960"));
        return makeLink(outside / "condump-target.txt", entry);
    case Entry::LinkToDevZero:
        return makeLink("/dev/zero", entry);
    case Entry::LinkToFifo:
#ifdef Q_OS_UNIX
        ::mkfifo((outside / "fifo").c_str(), 0600);
#endif
        return makeLink(outside / "fifo", entry);
    case Entry::Fifo:
#ifdef Q_OS_UNIX
        ::mkfifo(entry.c_str(), 0600);
#endif
        break;
    case Entry::Gone:
        break;
    }
    return true;
}

// Whether entry, and what it points to, are as makeEntry left them.
bool entryIntact(Entry kind, const fs::path &entry, const fs::path &outside)
{
    std::error_code error;
    switch (kind) {
    case Entry::Directory:
        return fs::is_directory(fs::symlink_status(entry, error))
            && readFile(entry / "condump1.txt") == acceptDump("10.9.9.1:27960");
    case Entry::LinkToDump:
        return fs::is_symlink(fs::symlink_status(entry, error))
            && readFile(outside / "condump-target.txt") == acceptDump("10.9.9.2:27960");
    case Entry::LinkToDevZero:
        return fs::is_symlink(fs::symlink_status(entry, error));
    case Entry::LinkToFifo:
        return fs::is_symlink(fs::symlink_status(entry, error))
            && fs::is_fifo(fs::symlink_status(outside / "fifo", error));
    case Entry::Fifo:
        return fs::is_fifo(fs::symlink_status(entry, error));
    case Entry::Gone:
        return !entryExists(entry);
    }
    return false;
}

fs::path fifoOf(Entry kind, const fs::path &entry, const fs::path &outside)
{
    if (kind == Entry::LinkToFifo)
        return outside / "fifo";
    return kind == Entry::Fifo ? entry : fs::path();
}

// Some MB of random bytes. AllBytes holds every byte value, 0x1A included, so its reading ends
// early; No1A goes on until its first overlong line; ShortLinesWithAccepts has an LF at least
// every 900 bytes, so it is read to its end, and accept lines planted among the noise.
std::string noise(Noise kind, std::string *lastPlanted)
{
    constexpr std::size_t Size = 4 * 1024 * 1024;
    std::mt19937 random(20240611u + unsigned(kind));
    std::string text;
    text.reserve(Size + 64);
    std::size_t sinceLf = 0;
    int planted = 0;
    while (text.size() < Size) {
        const std::uint32_t draw = random();
        char c = char(draw & 0xFF);
        if (kind != Noise::AllBytes && c == '\x1A')
            c = '\x1B';
        if (kind == Noise::ShortLinesWithAccepts) {
            if ((draw >> 8) % 4096 == 0) {
                *lastPlanted = "10.3." + std::to_string(planted / 256) + "." + std::to_string(planted % 256);
                text += "\nConnection accepted by " + *lastPlanted + "\n";
                ++planted;
                sinceLf = 0;
                continue;
            }
            if (sinceLf >= 900)
                c = '\n';
        }
        text += c;
        sinceLf = c == '\n' ? 0 : sinceLf + 1;
    }
    return text;
}

// Whether host can come from one of the writer's accept lines for 10.0.0.<n>, cut anywhere: a
// scan may catch a line half written.
bool isIntermediateHost(const std::string &host)
{
    const std::string_view stem = "10.0.0.";
    if (host.size() <= stem.size())
        return stem.substr(0, host.size()) == host;
    return host.compare(0, stem.size(), stem) == 0
        && host.find_first_not_of("0123456789", stem.size()) == std::string::npos;
}

}  // namespace

Q_DECLARE_METATYPE(Entry)
Q_DECLARE_METATYPE(Noise)

class TestHostileDumps : public QObject
{
    Q_OBJECT
private slots:
    void entriesPassedOver_data();
    void entriesPassedOver();
    void binaryNoise_data();
    void binaryNoise();
    void gigabyteWithoutLineEnd_data();
    void gigabyteWithoutLineEnd();
    void dumpChangesBeforeReading_data();
    void dumpChangesBeforeReading();
    void dumpStillBeingWritten();
};

void TestHostileDumps::entriesPassedOver_data()
{
    QTest::addColumn<Entry>("kind");

    QTest::newRow("directory with a dump inside") << Entry::Directory;
    QTest::newRow("link to a dump outside the folder") << Entry::LinkToDump;
#ifdef Q_OS_UNIX
    QTest::newRow("link to /dev/zero") << Entry::LinkToDevZero;
    QTest::newRow("link to a fifo") << Entry::LinkToFifo;
#endif
}

void TestHostileDumps::entriesPassedOver()
{
    QFETCH(Entry, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = fs::path(dir.path().toStdString()) / "work";
    const fs::path outside = fs::path(dir.path().toStdString()) / "outside";
    fs::create_directory(root);
    fs::create_directory(outside);
    const fs::path entry = root / "condump1.txt";
    if (!makeEntry(kind, entry, outside))
        QSKIP("this user may make no links here");
    writeFile(root / "condump2.txt", acceptDump("10.1.1.1:27960"));

    // The real dump beside it is read and deleted; then there is nothing left to read.
    RecordingFolder folder(root);
    HostSearch first;
    HostSearch second;
    QVERIFY2(finishes([&] { first = scanConsoleDumps(folder); }, fifoOf(kind, entry, outside)), "scan hung");
    QVERIFY2(finishes([&] { second = scanConsoleDumps(folder); }, fifoOf(kind, entry, outside)), "scan hung");
    QVERIFY(first.found);
    QCOMPARE(first.host, "10.1.1.1:27960");
    QVERIFY(!second.found);
    QCOMPARE(folder.removed, std::vector<std::string>{"condump2.txt"});
    QVERIFY(folder.failed.empty());
    QVERIFY(entryIntact(kind, entry, outside));
}

void TestHostileDumps::binaryNoise_data()
{
    QTest::addColumn<Noise>("kind");

    QTest::newRow("random bytes") << Noise::AllBytes;
    QTest::newRow("random bytes without 0x1A") << Noise::No1A;
    QTest::newRow("random bytes in short lines, accept lines planted") << Noise::ShortLinesWithAccepts;
}

void TestHostileDumps::binaryNoise()
{
    QFETCH(Noise, kind);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    std::string lastPlanted;
    const std::string content = noise(kind, &lastPlanted);
    writeFile(root / "condump-noise.txt", content);

    const HostSearch expected = plainReading(content);
    if (kind == Noise::ShortLinesWithAccepts) {
        QVERIFY(expected.found);
        QCOMPARE(expected.host, lastPlanted);
    }
    DumpFolder folder(root);
    const HostSearch search = scanConsoleDumps(folder);
    QCOMPARE(search.found, expected.found);
    QCOMPARE(search.host, expected.host);
    QVERIFY(!entryExists(root / "condump-noise.txt"));
}

void TestHostileDumps::gigabyteWithoutLineEnd_data()
{
    QTest::addColumn<QByteArray>("head");
    QTest::addColumn<QByteArray>("tail");
    QTest::addColumn<bool>("found");
    QTest::addColumn<QString>("host");

    const QByteArray accept("Connection accepted by 10.2.0.1");
    QTest::newRow("zeros only") << QByteArray() << QByteArray() << false << "";
    // The zero byte ends the host's text; the line goes on, and ends the reading at 999.
    QTest::newRow("text without LF, then zeros")
        << accept + '\0' + QByteArray(3000, 'x') + "\nConnection accepted by 10.2.0.9\n"
        << QByteArray() << true << "10.2.0.1";
    QTest::newRow("accept line and LF, then zeros") << accept + "\r\n" << QByteArray() << true << "10.2.0.1";
    QTest::newRow("zeros, then an accept line at the end")
        << QByteArray() << QByteArray("\nConnection accepted by 10.2.0.3\n") << false << "";
}

void TestHostileDumps::gigabyteWithoutLineEnd()
{
    QFETCH(QByteArray, head);
    QFETCH(QByteArray, tail);
    QFETCH(bool, found);
    QFETCH(QString, host);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path dump = root / "condump-huge.txt";
    // Sparse: the gigabyte costs neither the time to write it nor the disk space.
    writeFile(dump, std::string_view(head.constData(), size_t(head.size())));
    std::error_code error;
    fs::resize_file(dump, OneGigabyte - std::uintmax_t(tail.size()), error);
    QVERIFY2(!error, error.message().c_str());
    writeFile(dump, std::string_view(tail.constData(), size_t(tail.size())), std::ios::app);
    QCOMPARE(fs::file_size(dump), OneGigabyte);

    DumpFolder folder(root);
    const HostSearch search = scanConsoleDumps(folder);
    QCOMPARE(search.found, found);
    QCOMPARE(QString::fromStdString(search.host), host);
    QVERIFY(!entryExists(dump));
}

void TestHostileDumps::dumpChangesBeforeReading_data()
{
    QTest::addColumn<Entry>("replacement");

    QTest::newRow("deleted") << Entry::Gone;
    QTest::newRow("replaced by a directory") << Entry::Directory;
    QTest::newRow("replaced by a link to a dump") << Entry::LinkToDump;
#ifdef Q_OS_UNIX
    QTest::newRow("replaced by a link to /dev/zero") << Entry::LinkToDevZero;
    QTest::newRow("replaced by a link to a fifo") << Entry::LinkToFifo;
    QTest::newRow("replaced by a fifo") << Entry::Fifo;
#endif
}

void TestHostileDumps::dumpChangesBeforeReading()
{
    // The scan's own steps, with the dump taken away between the search and the reading: what
    // stands there then is read only if it is a plain file.
    QFETCH(Entry, replacement);
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = fs::path(dir.path().toStdString()) / "work";
    const fs::path outside = fs::path(dir.path().toStdString()) / "outside";
    fs::create_directory(root);
    fs::create_directory(outside);
    writeFile(root / "condump1.txt", acceptDump("10.1.1.1:27960"));

    RecordingFolder folder(root);
    const std::optional<fs::path> dump = firstDump(folder);
    QVERIFY(dump);
    fs::remove(*dump);
    if (!makeEntry(replacement, *dump, outside))
        QSKIP("this user may make no links here");

    HostSearch search;
    QVERIFY2(finishes([&] { readDumpFile(*dump, search); }, fifoOf(replacement, *dump, outside)), "read hung");
    QVERIFY(!search.found);
    QCOMPARE(search.host, "");
    QVERIFY(purgeDumps(folder));
    QVERIFY(folder.removed.empty());
    QVERIFY(entryIntact(replacement, *dump, outside));
}

void TestHostileDumps::dumpStillBeingWritten()
{
    QTemporaryDir dir;
    QVERIFY(dir.isValid());
    const fs::path root = dir.path().toStdString();
    const fs::path dump = root / "condump9.txt";
    const std::string finalHost = "192.168.7.9:27960";
    std::atomic<bool> consoleWritten{false};
    std::promise<void> scansStopped;
    std::future<void> scansStoppedSeen = scansStopped.get_future();

    // Each write opens the dump for appending, so a dump deleted by a scan comes back with the
    // next line, the way a game that reopens its log brings it back.
    std::thread writer([&] {
        const auto append = [&](const std::string &lines) {
            if (std::FILE *file = std::fopen(dump.string().c_str(), "ab")) {
                std::fwrite(lines.data(), 1, lines.size(), file);
                std::fclose(file);
            }
        };
        for (int i = 0; i < 3000; ++i) {
            std::string lines = "Client " + std::to_string(i % 16) + ": ping 42, rate 25000, snaps 20\r\n";
            if (i % 40 == 0)
                lines += "Connection accepted by 10.0.0." + std::to_string(i / 40) + "\r\n";
            append(lines);
        }
        consoleWritten = true;
        // The last accept line waits until the scans have stopped: a scan that caught it half
        // written would delete the rest of it with the file, and the test would depend on luck.
        scansStoppedSeen.wait_for(HangLimit);
        append("Sarge entered the game\r\nConnection accepted by " + finalHost + "\r\n");
    });

    DumpFolder folder(root);
    int scans = 0;
    int foundWhileWriting = 0;
    std::vector<std::string> strayHosts;
    while (!consoleWritten && scans < 1000000) {
        const HostSearch search = scanConsoleDumps(folder);
        ++scans;
        if (search.found) {
            ++foundWhileWriting;
            if (!isIntermediateHost(search.host))
                strayHosts.push_back(search.host);
        }
    }
    scansStopped.set_value();
    writer.join();
    qInfo("%d scans while writing, %d found an accept line", scans, foundWhileWriting);
    QVERIFY2(strayHosts.empty(), strayHosts.empty() ? "" : strayHosts.front().c_str());

    const HostSearch search = scanConsoleDumps(folder);
    QVERIFY(search.found);
    QCOMPARE(search.host, finalHost);
    QVERIFY(!entryExists(dump));
}

QTEST_GUILESS_MAIN(TestHostileDumps)
#include "tst_hostiledumps.moc"
