// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <memory>
#include <system_error>

namespace quellmark {

// The system's side of the console dumps: finding, opening and deleting them. One implementation
// per system (DumpFilesUnix.cpp, DumpFilesWindows.cpp); the folder and the reading above it are
// the same everywhere.

// One walk of dir, in the order the system's directory search gives (nothing is sorted), taken
// in slices so that a folder of a million other files holds the caller no longer than it says:
// each next() looks at a bounded number of entries and hands take each that is a dump the
// monitor may touch: a name isDumpName accepts, and a plain file, not a link, a directory or a
// special file. On Windows hidden and system files are passed over too, by their attributes, as
// the game's own search passes over them.
class DumpSearch
{
public:
    explicit DumpSearch(std::filesystem::path dir);
    ~DumpSearch();
    DumpSearch(const DumpSearch &) = delete;
    DumpSearch &operator=(const DumpSearch &) = delete;

    // Looks at up to atMost further entries of the directory (one at least), handing take each
    // dump among them. True once the search is over: at the directory's end, or failed.
    bool next(std::size_t atMost, const std::function<void(const std::filesystem::path &)> &take);
    // Why the whole directory was not seen, once the search is over; empty when it was.
    const std::error_code &error() const { return error_; }

private:
    struct System;  // the system's open search

    std::filesystem::path dir_;
    std::unique_ptr<System> system_;
    bool over_ = false;
    std::error_code error_;
};

// Deletes one dump by its name; a file already gone counts as deleted. Returns why it was not
// deleted (a read-only dump on Windows, say), empty when it was.
std::error_code removeDump(const std::filesystem::path &file);

// Opens a dump found by a search for reading, as long as it still is one: no link is followed
// and no fifo waited on, which would hold the server for good. The game may go on reading and
// writing it meanwhile. size is the file's size at the open. Null when it cannot be read: error
// says why it could not be opened, and stays empty for one that is gone or is no dump any more.
std::FILE *openDump(const std::filesystem::path &file, std::uintmax_t &size, std::error_code &error);

// Whether an open dump still has size bytes.
bool dumpHasSize(std::FILE *stream, std::uintmax_t size);

}  // namespace quellmark
