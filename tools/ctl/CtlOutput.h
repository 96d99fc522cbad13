// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <vector>

namespace quellmark::ctl {

// The data lines of `players` (tab-separated: number, name, address:port, since, waiting,
// named|unnamed) as a table for people, or as a JSON array for scripts.
std::string playersTable(const std::vector<std::string> &lines);
std::string playersJson(const std::vector<std::string> &lines);

// The data lines of `stats` ("key value") aligned, or as a JSON object: numbers as numbers,
// everything else as strings.
std::string statsTable(const std::vector<std::string> &lines);
std::string statsJson(const std::vector<std::string> &lines);

// The parts of line between the separators.
std::vector<std::string> fields(const std::string &line, char separator);

// How many columns UTF-8 text fills (its characters, not its bytes), and text filled with blanks
// to at least that many, so that tables line up.
std::size_t width(const std::string &text);
std::string padded(const std::string &text, std::size_t to);

// A time as the server gives it (ISO 8601 with the offset from UTC) as a table shows it: the
// local time alone, "2026-03-01 18:05:09".
std::string localTime(const std::string &iso);

// A JSON string literal of UTF-8 text.
std::string jsonString(const std::string &text);

}  // namespace quellmark::ctl
