// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// Files, a recording folder and whole scans for the tests of the dump folder and the scan.
#include <chrono>
#include <cstddef>
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "ConsoleDumpScan.h"
#include "DumpFileReading.h"
#include "DumpFolder.h"
#include "DumpReader.h"

namespace quellmark::test {

namespace fs = std::filesystem;

inline void writeFile(const fs::path &file, std::string_view content, std::ios::openmode mode = std::ios::trunc)
{
    std::ofstream(file, std::ios::binary | std::ios::out | mode).write(content.data(), std::streamsize(content.size()));
}

inline std::string readFile(const fs::path &file)
{
    std::ifstream in(file, std::ios::binary);
    return std::string(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
}

// Makes link a symbolic link to target; false where the system does not let this user make
// links (Windows without the right to, Wine).
inline bool makeLink(const fs::path &target, const fs::path &link)
{
    std::error_code error;
    fs::create_symlink(target, link, error);
    return !error;
}

// A small dump whose accept line names host.
inline std::string acceptDump(const std::string &host)
{
    return "Challenging server... (attempt 1)\r\nConnection accepted by " + host + "\r\nAwaiting gamestate...\r\n";
}

inline fs::path dataFile(const char *name)
{
    return fs::path(QUELLMARK_MONITOR_DATA) / name;
}

inline bool entryExists(const fs::path &entry)
{
    std::error_code error;
    return fs::symlink_status(entry, error).type() != fs::file_type::not_found;
}

// Reads a dump on disk to its end the way a scan does, chunkBytes at a time; small sizes put
// read boundaries inside lines.
inline void readDumpFile(const fs::path &file, HostSearch &result, std::size_t chunkBytes = DumpReadChunk)
{
    DumpFileReading reading(file, result, chunkBytes);
    while (reading.readMore()) { }
}

// One whole scan of the folder in a single tick with no deadline: one walk, the first dump
// read, every dump found deleted up to one that cannot be deleted.
inline HostSearch scanConsoleDumps(DumpFolder &folder)
{
    return ConsoleDumpScan(folder).tick(std::chrono::steady_clock::time_point::max());
}

// The first dump of a walk, in the directory's own order.
inline std::optional<fs::path> firstDump(DumpFolder &folder)
{
    const std::vector<fs::path> dumps = folder.dumps();
    return dumps.empty() ? std::nullopt : std::optional<fs::path>(dumps.front());
}

// Deletes every dump of one walk. Returns true when all of them are gone, false as soon as a
// deletion fails.
inline bool purgeDumps(DumpFolder &folder)
{
    for (const fs::path &dump : folder.dumps()) {
        std::error_code error;
        if (!folder.remove(dump, error))
            return false;
    }
    return true;
}

// Records the deletions in their order and refuses those of the names in refused with refusal,
// the way a file held open by the game cannot be deleted; the refusal works for root too.
class RecordingFolder : public DumpFolder
{
public:
    using DumpFolder::DumpFolder;

    std::vector<std::string> removed;
    std::vector<std::string> failed;
    std::set<std::string> refused;
    std::errc refusal = std::errc::permission_denied;

protected:
    std::error_code removeFile(const fs::path &file) override
    {
        const std::string name = file.filename().string();
        if (refused.count(name)) {
            failed.push_back(name);
            return std::make_error_code(refusal);
        }
        const std::error_code error = DumpFolder::removeFile(file);
        if (!error)
            removed.push_back(name);
        return error;
    }
};

}  // namespace quellmark::test
