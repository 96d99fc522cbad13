#pragma once

// Files and a recording folder for the tests of the dump folder and the scan.
#include <filesystem>
#include <fstream>
#include <ios>
#include <iterator>
#include <set>
#include <string>
#include <string_view>
#include <system_error>
#include <vector>

#include "DumpFolder.h"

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

// A small dump whose accept line names host.
inline std::string acceptDump(const std::string &host)
{
    return "Challenging server... (attempt 1)\r\nConnection accepted by " + host + "\r\nAwaiting gamestate...\r\n";
}

inline fs::path dataFile(const char *name) { return fs::path(QUELLMARK_MONITOR_DATA) / name; }

inline bool entryExists(const fs::path &entry)
{
    std::error_code error;
    return fs::symlink_status(entry, error).type() != fs::file_type::not_found;
}

// Records the deletions in their order and refuses those of the names in refused, the way a
// file held open by the game cannot be deleted.
class RecordingFolder : public DumpFolder
{
public:
    using DumpFolder::DumpFolder;

    std::vector<std::string> removed;
    std::vector<std::string> failed;
    std::set<std::string> refused;

protected:
    bool removeFile(const fs::path &file) override
    {
        const std::string name = file.filename().string();
        if (refused.count(name)) {
            failed.push_back(name);
            return false;
        }
        const bool done = DumpFolder::removeFile(file);
        if (done)
            removed.push_back(name);
        return done;
    }
};

}  // namespace quellmark::test
