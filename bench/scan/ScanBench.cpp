// SPDX-License-Identifier: GPL-3.0-or-later
// Times the console dump scan over one file against `grep -c -F` over the same file, both with
// the page cache warm, and prints the figures as key=value lines.
//
//   quellmark-scanbench [--make MB] FILE
//
// With --make, FILE is first written as a console dump of MB megabytes.
#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <functional>
#include <string>
#include <system_error>

#include "ConsoleDumpMaker.h"
#include "DumpFileReading.h"
#include "DumpReader.h"

using namespace quellmark;

namespace {

constexpr int Runs = 5;

double bestSeconds(const std::function<void()> &run)
{
    run();  // warms the page cache and the code
    double best = 1e300;
    for (int i = 0; i < Runs; ++i) {
        const auto start = std::chrono::steady_clock::now();
        run();
        const std::chrono::duration<double> took = std::chrono::steady_clock::now() - start;
        best = std::min(best, took.count());
    }
    return best;
}

std::string shellQuoted(const std::string &text)
{
    std::string quoted = "'";
    for (const char c : text) {
        if (c == '\'')
            quoted += "'\\''";
        else
            quoted += c;
    }
    return quoted + "'";
}

// Runs a shell command and returns its standard output.
std::string runCommand(const std::string &command)
{
    std::string output;
    if (FILE *pipe = popen(command.c_str(), "r")) {
        char buffer[256];
        std::size_t got;
        while ((got = std::fread(buffer, 1, sizeof buffer, pipe)) > 0)
            output.append(buffer, got);
        pclose(pipe);
    }
    while (!output.empty() && (output.back() == '\n' || output.back() == '\r'))
        output.pop_back();
    return output;
}

// The file read to its end the way the monitor reads a dump.
void scanDumpFile(const std::string &file, HostSearch &result)
{
    DumpFileReading reading(file, result);
    while (reading.readMore()) { }
}

int usage()
{
    std::fprintf(stderr, "usage: quellmark-scanbench [--make MB] FILE\n");
    return 2;
}

}  // namespace

int main(int argc, char **argv)
{
    std::size_t makeMegabytes = 0;
    std::string file;
    for (int i = 1; i < argc; ++i) {
        const std::string arg = argv[i];
        if (arg == "--make" && i + 1 < argc)
            makeMegabytes = std::strtoul(argv[++i], nullptr, 10);
        else if (file.empty() && arg.rfind("--", 0) != 0)
            file = arg;
        else
            return usage();
    }
    if (file.empty())
        return usage();

    std::string expectedHost;
    if (makeMegabytes > 0) {
        expectedHost = makeConsoleDump(file, makeMegabytes);
        if (expectedHost.empty()) {
            std::fprintf(stderr, "quellmark-scanbench: cannot write %s\n", file.c_str());
            return 1;
        }
    }
    std::error_code error;
    const std::uintmax_t bytes = std::filesystem::file_size(file, error);
    if (error) {
        std::fprintf(stderr, "quellmark-scanbench: cannot read %s\n", file.c_str());
        return 1;
    }
    const double megabytes = static_cast<double>(bytes) / 1e6;

    HostSearch search;
    const double scanSeconds = bestSeconds([&] {
        search = HostSearch();
        scanDumpFile(file, search);
    });

    // grep's count is read through a pipe: with its output sent to /dev/null grep would stop at
    // the first match.
    const std::string grep = "grep -c -F \"Connection accepted by \" " + shellQuoted(file);
    std::string grepCount;
    const double grepSeconds = bestSeconds([&] { grepCount = runCommand(grep); });

    std::printf("file_mb=%.1f\n", megabytes);
    std::printf("scan_s=%.4f\n", scanSeconds);
    std::printf("scan_mb_per_s=%.0f\n", megabytes / scanSeconds);
    std::printf("grep_s=%.4f\n", grepSeconds);
    std::printf("grep_mb_per_s=%.0f\n", megabytes / grepSeconds);
    std::printf("ratio_scan_to_grep=%.2f\n", grepSeconds / scanSeconds);
    std::printf("grep_count=%s\n", grepCount.c_str());
    std::printf("host=%s\n", search.found ? search.host.c_str() : "");
    if (!expectedHost.empty() && search.host != expectedHost) {
        std::fprintf(stderr, "quellmark-scanbench: expected host %s\n", expectedHost.c_str());
        return 1;
    }
    return 0;
}
