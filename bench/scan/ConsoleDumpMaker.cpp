// SPDX-License-Identifier: GPL-3.0-or-later
#include "ConsoleDumpMaker.h"

#include <array>
#include <cstdio>
#include <memory>
#include <random>
#include <string>
#include <string_view>

namespace quellmark {

namespace {

// Generates console text with a known answer in it. makeConsoleDump takes ordinary lines from
// LineMaker, puts in an accept line with a random address at even steps, and writes the text out
// in blocks. It returns the host of the last accept line, so a caller can compare it with what a
// scan finds.
constexpr std::array<std::string_view, 12> Names = {
    "Sarge", "Visor", "^1Doom", "Major", "Anarki", "^4Keel", "Hunter", "Klesk", "Xaero", "Bones", "Orbb", "Slash",
};
constexpr std::array<std::string_view, 8> Maps = {
    "q3dm6", "q3dm17", "q3tourney2", "q3ctf1", "pro-q3dm6", "ztn3tourney1", "cpm22", "hub3aeroq3",
};
constexpr std::array<std::string_view, 10> Fixed = {
    "------- Game Initialization -------", "gamename: baseq3",           "gamedate: Jan 12 2024",
    "Sound memory manager started",        "----- CL_Shutdown -----",    "RE_Shutdown( 0 )",
    "Hunk_Clear: reset the hunk ok",       "CL_InitCGame: 0.41 seconds", "Awaiting gamestate...",
    "-----------------------------------",
};

// One generator feeds both next() and address(), so adding or removing a draw in any case changes
// the lines and hosts that follow.
class LineMaker
{
public:
    std::string next()
    {
        char line[256];
        // The draw is 0 to 15; 13, 14 and 15 have no case, so about three lines in sixteen are
        // fixed ones.
        switch (pick(16)) {
        case 0:
            std::snprintf(line, sizeof line, "%s entered the game", name());
            break;
        case 1:
            std::snprintf(line, sizeof line, "%s was railed by %s", name(), name());
            break;
        case 2:
            std::snprintf(line, sizeof line, "%s ate %s's rocket", name(), name());
            break;
        case 3:
            std::snprintf(line, sizeof line, "%s: ^2gg, one more on %s?", name(), map());
            break;
        case 4:
            std::snprintf(line, sizeof line, "Loading map maps/%s.bsp (%d entities, %d brushes)", map(),
                          400 + pick(2000), 1000 + pick(9000));
            break;
        case 5:
            std::snprintf(line, sizeof line, "]\\connect %d.%d.%d.%d:%d", 1 + pick(223), pick(256), pick(256),
                          pick(256), 27960 + pick(10));
            break;
        case 6:
            std::snprintf(line, sizeof line, "Resolving %d.%d.%d.%d", 1 + pick(223), pick(256), pick(256), pick(256));
            break;
        case 7:
            std::snprintf(line, sizeof line, "Challenging server... (attempt %d)", 1 + pick(4));
            break;
        case 8:
            std::snprintf(line, sizeof line, "Com_TouchMemory: %d msec", pick(40));
            break;
        case 9:
            std::snprintf(line, sizeof line, "%s disconnected (timed out after %d seconds)", name(), 10 + pick(50));
            break;
        case 10:
            std::snprintf(line, sizeof line, "WARNING: could not find sound/player/%s/pain%d_%d.wav", name(),
                          25 * (1 + pick(4)), 1 + pick(2));
            break;
        case 11:
            std::snprintf(line, sizeof line, "%s hit the fraglimit. Red %d, Blue %d. Map restart in %d seconds.",
                          name(), pick(30), pick(30), 5 + pick(10));
            break;
        case 12:
            std::snprintf(line, sizeof line, "Client %d: ping %d, rate %d, snaps %d, packet loss %d%%", pick(16),
                          15 + pick(200), 25000, 20 + pick(20), pick(5));
            break;
        default:
            return std::string(Fixed[pick(Fixed.size())]);
        }
        return line;
    }

    std::string address()
    {
        char text[64];
        std::snprintf(text, sizeof text, "%d.%d.%d.%d:%d", 1 + pick(223), pick(256), pick(256), pick(256),
                      27960 + pick(10));
        return text;
    }

private:
    // The remainder is 0 to count - 1, so count must not be 0; the cast gives the int that %d
    // needs.
    int pick(std::size_t count) { return static_cast<int>(random_() % count); }
    // data() serves as a C string only because each view covers a whole literal, which ends in a
    // null character. A view of part of a literal would print past its end.
    const char *name() { return Names[pick(Names.size())].data(); }
    const char *map() { return Maps[pick(Maps.size())].data(); }

    // With a fixed seed the same build draws the same lines each time. Another compiler may not,
    // as the pick() calls among one snprintf's arguments have no set order.
    std::mt19937 random_{20240112u};
};

struct FileCloser
{
    // unique_ptr does not call its deleter for a null pointer, so a failed fopen never reaches
    // fclose.
    void operator()(std::FILE *file) const { std::fclose(file); }
};

}  // namespace

std::string makeConsoleDump(const std::filesystem::path &file, std::size_t megabytes)
{
    // Binary mode keeps the CR LF ends, and with them the byte count, as they are on every
    // platform.
    const std::unique_ptr<std::FILE, FileCloser> out(std::fopen(file.string().c_str(), "wb"));
    if (!out)
        return {};
    const std::size_t total = megabytes * 1000 * 1000;
    constexpr int AcceptLines = 20;
    // Accept lines at evenly spread places up to nine tenths of the file; the rest holds none.
    const std::size_t acceptStep = total * 9 / 10 / AcceptLines;
    std::size_t written = 0;
    std::size_t nextAccept = acceptStep;
    std::string lastHost;
    LineMaker lines;
    std::string block;
    // For 0 megabytes the loop does not run, and the empty result looks the same as a failed
    // write.
    while (written < total) {
        std::string line;
        // For 1 megabyte the step is 900000 / 20 = 45000, so accept lines come at the first line
        // start at or after 45000, 90000 and so on to 900000. The next mark, 945000, fails the
        // second test, which leaves the last tenth without one.
        if (written >= nextAccept && nextAccept <= total * 9 / 10) {
            lastHost = lines.address();
            line = "Connection accepted by " + lastHost;
            nextAccept += acceptStep;
        } else {
            line = lines.next();
        }
        line += "\r\n";
        written += line.size();
        block += line;
        // Blocks of about a mebibyte keep the writes few. The second test writes the remainder,
        // because the loop ends once total is reached.
        if (block.size() >= (1u << 20) || written >= total) {
            if (std::fwrite(block.data(), 1, block.size(), out.get()) != block.size())
                return {};
            block.clear();
        }
    }
    return lastHost;
}

}  // namespace quellmark
