// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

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

// A JSON string literal of UTF-8 text.
std::string jsonString(const std::string &text);

}  // namespace quellmark::ctl
