// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

// Reading the game host out of the game client's console dumps.
namespace quellmark {

// What a reading found; the last accept line read wins. A scan of the folder also names the
// dump the host came from.
struct HostSearch
{
    bool found = false;
    std::string host;
    // The bare file name (UTF-8) of the dump the host was read from (set by the folder scan only).
    std::string dumpName;
};

// The game client logs this when it has joined a game host; the host's address follows.
constexpr std::string_view AcceptPrefix = "Connection accepted by ";

// The accept rule for one line, already cut at its first zero byte: a line holding
// "Connection accepted by " names the game host after it (trimmed).
std::optional<std::string> hostFromLine(std::string_view line);

// Reads a dump's bytes as console text; every accept line found replaces result.host and
// sets result.found.
void scanDumpBytes(std::string_view content, HostSearch &result);

// Bytes asked of the file per read: large enough that the per-call cost vanishes, small enough
// to stay in the processor's cache while the line rules pass over it.
constexpr std::size_t DumpReadChunk = 256 * 1024;

}  // namespace quellmark
