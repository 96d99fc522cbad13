// SPDX-License-Identifier: GPL-3.0-or-later
// Runs the monitor's scan the way the monitor does, one slice at a time with a deadline of
// MonitorTickBudget, on each kind of hostile entry or crowded folder a working directory may
// hold, built afresh in a temporary folder before every run, and prints
//
//   case=<name> worst_tick_ms=<ms> ticks=<most slices a scan took> scan_ms=<best sum of a scan's
//   slices> dumps_left=<dumps on disk when the scan ended, most of any run> found=<0|1> host=<host>
//
// per case over its runs, and last the worst slice of all as worst_tick_ms. The slices run on
// the server's thread, so worst_tick_ms is how long the server can stall on such a folder. For
// the crowded folder it adds the same job done in one go, with no deadline, by our scan
// (one_go_ms) and by the plainest code that does it (plain_ms: readdir, read the first dump,
// unlink every dump): the stall a scan without a deadline would cause.
//
// Last, the crowded folder once more through the monitor itself, on a Qt event loop as the
// server runs it:
//
//   case=4000-dumps-among-50000-files-monitor announce_ms=<ms> worst_stall_ms=<ms> found=<0|1>
//
// The dumps are written right after a tick, the worst moment: announce_ms is the longest it took
// from the first of them being written to the host being announced, over the runs;
// worst_stall_ms is the longest the event loop went without turning meanwhile (a zero-interval
// timer stands for the players' relay, which runs on the same loop).
//
//   quellmark-tickbench [CASE]      (CASE: run only the case of that name)
#include <unistd.h>

#include <dirent.h>
#include <strings.h>
#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include <QCoreApplication>
#include <QElapsedTimer>
#include <QEventLoop>
#include <QObject>
#include <QString>
#include <QTimer>

#include "ConsoleDumpMonitor.h"
#include "ConsoleDumpScan.h"
#include "DumpFolder.h"

using namespace quellmark;
namespace fs = std::filesystem;

namespace {

constexpr int Runs = 5;
// Far more slices than a scan should need; a scan that reaches it is reported as such.
constexpr int TickLimit = 1000;
constexpr int CrowdDumps = 4000;
constexpr int CrowdOthers = 50000;
constexpr std::size_t GrowingBytes = 64 * 1024 * 1024;
constexpr std::uintmax_t OneGigabyte = std::uintmax_t(1) << 30;
constexpr std::size_t NoiseBytes = 4 * 1024 * 1024;

void writeFile(const fs::path &file, const std::string &content)
{
    std::ofstream(file, std::ios::binary | std::ios::trunc).write(content.data(), std::streamsize(content.size()));
}

std::string acceptDump(const std::string &host)
{
    return "Challenging server... (attempt 1)\r\nConnection accepted by " + host + "\r\nAwaiting gamestate...\r\n";
}

// A file of a gigabyte that only holds head: the rest is a hole, neither written nor stored.
void sparseGigabyte(const fs::path &file, const std::string &head)
{
    writeFile(file, head);
    fs::resize_file(file, OneGigabyte);
}

// Random bytes; with shortLines 0x1A is left out and an LF comes at least every 900 bytes, so
// the whole file is read, the longest reading noise can force at this size.
std::string noise(bool shortLines)
{
    std::mt19937 random(4711);
    std::string text;
    text.reserve(NoiseBytes);
    std::size_t sinceLf = 0;
    while (text.size() < NoiseBytes) {
        char c = char(random() & 0xFF);
        if (shortLines) {
            if (c == '\x1A')
                c = '\x1B';
            if (sinceLf >= 900)
                c = '\n';
        }
        text += c;
        sinceLf = c == '\n' ? 0 : sinceLf + 1;
    }
    if (shortLines)
        text += "\nConnection accepted by 10.3.0.1:27960\n";
    return text;
}

struct Case
{
    const char *name;
    // Fills work, the scanned folder; what links point to goes to outside.
    std::function<void(const fs::path &work, const fs::path &outside)> build;
    // A game appends to condump9.txt all through the scan.
    bool writing = false;
    int runs = Runs;
    // Also times the whole job in one go, ours and the plain one.
    bool oneGo = false;
};

// Appends console lines to file, opening it afresh each time so that a deleted dump comes
// back, until stop is set; appends counts the lines written.
void appendUntil(const fs::path &file, const std::atomic<bool> &stop, std::atomic<long> &appends)
{
    const std::string line = "Sarge was railed by Visor\r\n";
    while (!stop) {
        if (std::FILE *out = std::fopen(file.c_str(), "ab")) {
            std::fwrite(line.data(), 1, line.size(), out);
            std::fclose(out);
            ++appends;
        }
    }
}

void buildCrowdOthers(const fs::path &work)
{
    for (int i = 0; i < CrowdOthers; ++i)
        writeFile(work / ("shot" + std::to_string(i) + ".tga"), "");
}

void buildCrowdDumps(const fs::path &work)
{
    for (int i = 0; i < CrowdDumps; ++i)
        writeFile(work / ("condump" + std::to_string(i) + ".txt"),
                  acceptDump("10.5." + std::to_string(i / 250) + "." + std::to_string(i % 250) + ":27960"));
}

// A folder of CrowdOthers other files and CrowdDumps dumps, each dump naming a host.
void buildCrowd(const fs::path &work)
{
    buildCrowdOthers(work);
    buildCrowdDumps(work);
}

// A dump of GrowingBytes of console lines with an accept line at its start.
void buildGrowing(const fs::path &work)
{
    std::string text = acceptDump("10.0.0.8:27960");
    const std::string line = "Client 3: ping 42, rate 25000, snaps 20\r\n";
    while (text.size() < GrowingBytes)
        text += line;
    writeFile(work / "condump9.txt", text);
}

std::size_t dumpsLeft(const fs::path &work)
{
    return DumpFolder(work).dumps().size();
}

// The job done plainly in one go: one readdir, the first dump read whole, every dump unlinked.
// Returns whether the first dump held an accept line.
bool plainScan(const fs::path &work)
{
    DIR *dir = ::opendir(work.c_str());
    if (!dir)
        return false;
    std::vector<std::string> names;
    while (const dirent *entry = ::readdir(dir)) {
        const std::size_t length = std::strlen(entry->d_name);
        if (entry->d_type == DT_REG && length >= 11 && ::strncasecmp(entry->d_name, "condump", 7) == 0
            && ::strcasecmp(entry->d_name + length - 4, ".txt") == 0)
            names.emplace_back(entry->d_name);
    }
    bool found = false;
    if (!names.empty()) {
        std::ifstream in(work / names.front(), std::ios::binary);
        std::string line;
        while (std::getline(in, line))
            found = found || line.find("Connection accepted by ") != std::string::npos;
    }
    for (const std::string &name : names)
        ::unlinkat(::dirfd(dir), name.c_str(), 0);
    ::closedir(dir);
    return found;
}

struct Timing
{
    double worstTickMs = 0;
    double bestScanMs = 1e300;
    int mostTicks = 0;
    std::size_t mostLeft = 0;
    double oneGoMs = 1e300;
    double plainMs = 1e300;
    HostSearch last;
};

double msSince(std::chrono::steady_clock::time_point start)
{
    return std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - start).count();
}

// One scan, slice by slice as the monitor runs it.
void tickScan(const fs::path &work, Timing &timing)
{
    DumpFolder folder(work);
    ConsoleDumpScan scan(folder);
    double scanMs = 0;
    int ticks = 0;
    HostSearch search;
    do {
        const auto start = std::chrono::steady_clock::now();
        search = scan.tick(start + MonitorTickBudget);
        const double took = msSince(start);
        scanMs += took;
        timing.worstTickMs = std::max(timing.worstTickMs, took);
        ++ticks;
    } while (scan.scanning() && ticks < TickLimit);
    timing.last = search;
    timing.bestScanMs = std::min(timing.bestScanMs, scanMs);
    timing.mostTicks = std::max(timing.mostTicks, scan.scanning() ? TickLimit + 1 : ticks);
    timing.mostLeft = std::max(timing.mostLeft, dumpsLeft(work));
}

enum class Mode { Ticks, OneGo, Plain };

void runOnce(const Case &c, const fs::path &base, Mode mode, Timing &timing)
{
    const fs::path work = base / "work";
    const fs::path outside = base / "outside";
    fs::remove_all(work);
    fs::remove_all(outside);
    fs::create_directory(work);
    fs::create_directory(outside);
    c.build(work, outside);

    std::atomic<bool> stop{false};
    std::atomic<long> appends{0};
    std::thread writer;
    if (c.writing) {
        writer = std::thread(appendUntil, work / "condump9.txt", std::cref(stop), std::ref(appends));
        // The scan is to meet a writer in full swing, not one still starting.
        const auto giveUp = std::chrono::steady_clock::now() + std::chrono::seconds(5);
        while (appends < 100 && std::chrono::steady_clock::now() < giveUp)
            std::this_thread::yield();
    }

    const auto start = std::chrono::steady_clock::now();
    if (mode == Mode::Ticks) {
        tickScan(work, timing);
    } else if (mode == Mode::OneGo) {
        DumpFolder folder(work);
        ConsoleDumpScan(folder).tick(std::chrono::steady_clock::time_point::max());
        timing.oneGoMs = std::min(timing.oneGoMs, msSince(start));
    } else {
        plainScan(work);
        timing.plainMs = std::min(timing.plainMs, msSince(start));
    }

    stop = true;
    if (writer.joinable())
        writer.join();
}

struct MonitorTiming
{
    double announceMs = 0;
    double worstStallMs = 0;
    bool found = true;
};

// One run of the crowded folder through ConsoleDumpMonitor on the event loop.
void monitorRun(const fs::path &work, MonitorTiming &timing)
{
    fs::remove_all(work);
    fs::create_directory(work);
    buildCrowdOthers(work);

    quellmark::ConsoleDumpMonitor monitor(QString::fromStdString(work.string()));
    // The monitor's timer starts with it: its first tick comes one interval after the dumps
    // begin to appear.
    QElapsedTimer sinceDumps;
    sinceDumps.start();
    buildCrowdDumps(work);

    QEventLoop loop;
    bool found = false;
    double announceMs = 0;
    QObject::connect(&monitor, &quellmark::ConsoleDumpMonitor::hostFound, &loop, [&] {
        announceMs = double(sinceDumps.nsecsElapsed()) / 1e6;
        found = true;
        loop.quit();
    });
    QTimer relay;
    relay.setInterval(0);
    QElapsedTimer sinceTurn;
    sinceTurn.start();
    QObject::connect(&relay, &QTimer::timeout, &loop, [&] {
        timing.worstStallMs = std::max(timing.worstStallMs, double(sinceTurn.nsecsElapsed()) / 1e6);
        sinceTurn.restart();
    });
    relay.start();
    QTimer::singleShot(60000, &loop, &QEventLoop::quit);
    loop.exec();

    timing.found = timing.found && found;
    timing.announceMs = std::max(timing.announceMs, found ? announceMs : 60000.0);
}

Timing timeCase(const Case &c, const fs::path &base)
{
    Timing timing;
    for (int run = 0; run < c.runs; ++run) {
        runOnce(c, base, Mode::Ticks, timing);
        if (c.oneGo) {
            runOnce(c, base, Mode::OneGo, timing);
            runOnce(c, base, Mode::Plain, timing);
        }
    }
    return timing;
}

}  // namespace

int main(int argc, char **argv)
{
    if (argc > 2) {
        std::fprintf(stderr, "usage: quellmark-tickbench [CASE]\n");
        return 2;
    }
    const std::string only = argc == 2 ? argv[1] : "";
    const char *tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/quellmark-tickbench-XXXXXX";
    if (!::mkdtemp(pattern.data())) {
        std::perror("quellmark-tickbench: mkdtemp");
        return 1;
    }
    const fs::path base = pattern;
    const std::string allNoise = noise(false);
    const std::string lineNoise = noise(true);

    const std::vector<Case> cases = {
        {"directory",
         [](const fs::path &work, const fs::path &) {
             fs::create_directory(work / "condump1.txt");
             writeFile(work / "condump1.txt" / "condump2.txt", acceptDump("10.9.9.1:27960"));
         }},
        {"link-to-dump",
         [](const fs::path &work, const fs::path &outside) {
             writeFile(outside / "condump-target.txt", acceptDump("10.9.9.2:27960"));
             fs::create_symlink(outside / "condump-target.txt", work / "condump1.txt");
         }},
        {"link-to-dev-zero",
         [](const fs::path &work, const fs::path &) { fs::create_symlink("/dev/zero", work / "condump1.txt"); }},
        {"link-to-fifo",
         [](const fs::path &work, const fs::path &outside) {
             ::mkfifo((outside / "fifo").c_str(), 0600);
             fs::create_symlink(outside / "fifo", work / "condump1.txt");
         }},
        {"fifo", [](const fs::path &work, const fs::path &) { ::mkfifo((work / "condump1.txt").c_str(), 0600); }},
        {"noise-4mb", [&](const fs::path &work, const fs::path &) { writeFile(work / "condump1.txt", allNoise); }},
        {"noise-4mb-short-lines",
         [&](const fs::path &work, const fs::path &) { writeFile(work / "condump1.txt", lineNoise); }},
        {"sparse-1gb-zeros", [](const fs::path &work, const fs::path &) { sparseGigabyte(work / "condump1.txt", ""); }},
        {"sparse-1gb-text-no-lf",
         [](const fs::path &work, const fs::path &) {
             sparseGigabyte(work / "condump1.txt",
                            std::string("Connection accepted by 10.2.0.1") + '\0' + std::string(3000, 'x'));
         }},
        {"sparse-1gb-accept-lf-zeros",
         [](const fs::path &work, const fs::path &) {
             sparseGigabyte(work / "condump1.txt", "Connection accepted by 10.2.0.2\r\n");
         }},
        {"being-written",
         [](const fs::path &work, const fs::path &) { writeFile(work / "condump9.txt", acceptDump("10.0.0.9:27960")); },
         true},
        {"growing-64mb-being-written", [](const fs::path &work, const fs::path &) { buildGrowing(work); }, true},
        {"4000-dumps-among-50000-files", [](const fs::path &work, const fs::path &) { buildCrowd(work); }, false, 3,
         true},
    };

    double worstMs = 0;
    std::string worstCase;
    int status = 0;
    for (const Case &c : cases) {
        if (!only.empty() && only != c.name)
            continue;
        Timing timing;
        try {
            timing = timeCase(c, base);
        } catch (const fs::filesystem_error &error) {
            std::fprintf(stderr, "quellmark-tickbench: %s: %s\n", c.name, error.what());
            status = 1;
            continue;
        }
        std::printf("case=%s worst_tick_ms=%.3f ticks=%d scan_ms=%.3f dumps_left=%zu found=%d host=%s", c.name,
                    timing.worstTickMs, timing.mostTicks, timing.bestScanMs, timing.mostLeft, timing.last.found ? 1 : 0,
                    timing.last.host.c_str());
        if (c.oneGo)
            std::printf(" one_go_ms=%.3f plain_ms=%.3f", timing.oneGoMs, timing.plainMs);
        std::printf("\n");
        std::fflush(stdout);
        if (timing.worstTickMs > worstMs) {
            worstMs = timing.worstTickMs;
            worstCase = c.name;
        }
    }
    const char *monitorCase = "4000-dumps-among-50000-files-monitor";
    if (only.empty() || only == monitorCase) {
        int qtArgc = 1;
        char name[] = "quellmark-tickbench";
        char *qtArgv[] = {name, nullptr};
        QCoreApplication app(qtArgc, qtArgv);
        MonitorTiming timing;
        try {
            for (int run = 0; run < 3; ++run)
                monitorRun(base / "monitor", timing);
            std::printf("case=%s announce_ms=%.1f worst_stall_ms=%.3f found=%d\n", monitorCase, timing.announceMs,
                        timing.worstStallMs, timing.found ? 1 : 0);
        } catch (const fs::filesystem_error &error) {
            std::fprintf(stderr, "quellmark-tickbench: %s: %s\n", monitorCase, error.what());
            status = 1;
        }
    }

    std::printf("worst_tick_ms=%.3f case=%s budget_ms=%lld\n", worstMs, worstCase.c_str(),
                static_cast<long long>(MonitorTickBudget.count()));

    std::error_code error;
    fs::remove_all(base, error);
    return status;
}
