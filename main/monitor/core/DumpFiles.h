// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <system_error>

namespace quellmark {

// The system's side of the console dumps: finding, opening and deleting them. One implementation
// per system (DumpFilesUnix.cpp, DumpFilesWindows.cpp); the folder and the reading above it are
// the same everywhere.

// Walks dir once, in the order the system's directory search gives (nothing is sorted), and
// hands take each entry that is a dump the monitor may touch: a name isDumpName accepts, and a
// plain file, not a link, a directory or a special file. On Windows hidden and system files are
// passed over too, by their attributes, as the game's own search passes over them. Returns why
// the whole directory was not seen, empty when it was.
std::error_code forEachDump(const std::filesystem::path &dir,
                            const std::function<void(const std::filesystem::path &)> &take);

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
