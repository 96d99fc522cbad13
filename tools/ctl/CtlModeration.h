// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <string>
#include <vector>

namespace quellmark::ctl {

struct CtlOptions;

// The commands that keep the peace: ban, unban, bans, mute, unmute, and disconnect --name.
bool isModerationCommand(const std::string &command);

// Reads the arguments after a moderation command (argv[first] on) into options. On a usage error
// returns false with a one-line explanation in error.
bool parseModerationArguments(int argc, char **argv, int first, CtlOptions &options, std::string &error);

// The request line of a moderation command.
std::string moderationRequest(const CtlOptions &options);

// The data lines of `bans` (tab-separated: range, since, until or "-", by, reason) as a table for
// people, or as a JSON array for scripts.
std::string bansTable(const std::vector<std::string> &lines);
std::string bansJson(const std::vector<std::string> &lines);

}  // namespace quellmark::ctl
