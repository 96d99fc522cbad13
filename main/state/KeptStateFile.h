// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstddef>
#include <optional>
#include <string>
#include <string_view>

namespace quellmark {

// What the server keeps of a run: the game status, the game host and the two texts.
enum class KeptItem { Status, Host, Welcome, Settings };
constexpr std::size_t KeptItemCount = 4;
// The key of each item in the file, and in the log.
constexpr std::array<std::string_view, KeptItemCount> KeptItemKeys = {"status", "host", "welcome", "settings"};

// The file of kept state: one line of text per item that was set while the server ran, with the
// fingerprint of what the options gave for that item then (its base), so that a later start can
// tell whether the option or file has changed since. The bytes of a value are escaped so that
// the file is one line per item in plain ASCII whatever the players' code page.
//
//   quellmark-server kept state 1
//   codepage windows-1252
//   written 2026-12-15T20:17:02+01:00
//   status BASE running
//   host BASE 203.0.113.5:27015
//   settings BASE Voice: 10.0.0.5\r\n
//
// A line starting with '#' and a key this version does not know are passed over.
struct KeptStateFile
{
    struct Entry
    {
        std::string value;  // the bytes as set: the status's word, the host's or the text's bytes
        std::string base;  // the fingerprint of what the options gave when it was set
    };

    std::string codePage;  // the players' code page the values were set in
    std::string written;  // when the file was written, ISO 8601, for the log
    std::array<std::optional<Entry>, KeptItemCount> entries;

    std::optional<Entry> &operator[](KeptItem item) { return entries[std::size_t(item)]; }
    const std::optional<Entry> &operator[](KeptItem item) const { return entries[std::size_t(item)]; }
    bool empty() const;

    std::string format() const;
    // The file's contents, or nullopt with the reason in error (not such a file, a line it cannot
    // read).
    static std::optional<KeptStateFile> parse(std::string_view bytes, std::string &error);
};

// The fingerprint an entry's base holds: the SHA-256 of the bytes, in hex.
std::string keptFingerprint(std::string_view bytes);

}  // namespace quellmark
