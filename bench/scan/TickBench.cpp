// Times one monitor scan (what every tick of the monitor runs) on each kind of hostile entry a
// working directory may hold, built afresh in a temporary folder before every run, and prints
//
//   case=<name> worst_ms=<ms> best_ms=<ms> found=<0|1> host=<host>
//
// per case over 5 runs, and last the worst of all of them as worst_tick_ms. The scan runs on the
// window's thread, so these figures are how long the window can stall on such a folder.
//
//   quellmark-tickbench
#include <unistd.h>

#include <sys/stat.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <random>
#include <string>
#include <system_error>
#include <thread>
#include <vector>

#include "monitor/DumpFolder.h"
#include "monitor/DumpScan.h"

using namespace quellmark;
namespace fs = std::filesystem;

namespace {

constexpr int Runs = 5;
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

struct Timing
{
    double worstMs = 0;
    double bestMs = 1e300;
    HostSearch last;
};

Timing timeCase(const Case &c, const fs::path &base)
{
    const fs::path work = base / "work";
    const fs::path outside = base / "outside";
    Timing timing;
    for (int run = 0; run < Runs; ++run) {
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

        DumpFolder folder(work);
        const auto start = std::chrono::steady_clock::now();
        timing.last = scanConsoleDumps(folder);
        const std::chrono::duration<double, std::milli> took = std::chrono::steady_clock::now() - start;

        stop = true;
        if (writer.joinable())
            writer.join();
        timing.worstMs = std::max(timing.worstMs, took.count());
        timing.bestMs = std::min(timing.bestMs, took.count());
    }
    return timing;
}

}  // namespace

int main(int argc, char **)
{
    if (argc > 1) {
        std::fprintf(stderr, "usage: quellmark-tickbench\n");
        return 2;
    }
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
         [](const fs::path &work, const fs::path &) {
             writeFile(work / "condump9.txt", acceptDump("10.0.0.9:27960"));
         },
         true},
    };

    double worstMs = 0;
    std::string worstCase;
    int status = 0;
    for (const Case &c : cases) {
        Timing timing;
        try {
            timing = timeCase(c, base);
        } catch (const fs::filesystem_error &error) {
            std::fprintf(stderr, "quellmark-tickbench: %s: %s\n", c.name, error.what());
            status = 1;
            continue;
        }
        std::printf("case=%s worst_ms=%.3f best_ms=%.3f found=%d host=%s\n", c.name, timing.worstMs, timing.bestMs,
                    timing.last.found ? 1 : 0, timing.last.host.c_str());
        std::fflush(stdout);
        if (timing.worstMs > worstMs) {
            worstMs = timing.worstMs;
            worstCase = c.name;
        }
    }
    std::printf("worst_tick_ms=%.3f case=%s\n", worstMs, worstCase.c_str());

    std::error_code error;
    fs::remove_all(base, error);
    return status;
}
