// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "ControlActionLog.h"
#include "ModerationCommands.h"
#include "ReplyRows.h"

namespace quellmark {

class ControlledServer;
struct ControlPeer;

// The answer to one request: data lines, then OK or ERROR with a text, unless the request
// starts following the event log, which has no status line until the following ends. A long
// answer has its data lines in rows, made as they go out, and its status text from them.
struct ControlReply
{
    std::vector<std::string> data;  // UTF-8, one line each, without the "| " they go out with
    std::unique_ptr<ReplyRows> rows;  // after data; null: none
    bool ok = true;
    std::string message;
    bool follow = false;

    // The reply as it goes out on the socket: its data lines and, without rows, its status line.
    std::string wire() const;
    // The status line that ends it.
    std::string statusLine() const;
    static ControlReply error(std::string message);
};

// A word of a request as an error quotes it: in quotes, bytes that could break the line or the
// terminal shown escaped (or as "?"), and no more than fits a line.
std::string shownWord(std::string_view word);

// The control socket's commands. Each action goes through the same call of the server as the
// window's handler for it, and is logged with who asked. The texts a command line gives (host,
// broadcast) come as UTF-8 and go to the players through their code page, as the window converts
// what the operator types; the welcome and settings texts are bytes, sent as they are.
class ControlCommands
{
public:
    using LogLine = std::function<void(const QString &text)>;

    ControlCommands(ControlledServer &server, LogLine logLine);

    ControlReply run(std::string_view line, const ControlPeer &caller);

    // How many control clients are connected, for `stats`.
    int controlClients = 0;

    // The most bytes of past log lines that `events` sends at once.
    static constexpr std::size_t MaxEventBytes = 512 * 1024;

private:
    ControlReply help() const;
    ControlReply players(std::string_view argument) const;
    ControlReply status(std::string_view argument, bool hasArgument, const ControlPeer &caller);
    ControlReply host(std::string_view argument, const ControlPeer &caller);
    ControlReply broadcast(std::string_view argument, const ControlPeer &caller);
    ControlReply welcome(std::string_view argument, const ControlPeer &caller);
    ControlReply settings(std::string_view argument, const ControlPeer &caller);
    ControlReply disconnect(std::string_view argument, const ControlPeer &caller);
    ControlReply reload(std::string_view argument, const ControlPeer &caller);
    ControlReply events(std::string_view argument) const;
    ControlReply stats(std::string_view argument) const;
    ControlReply forget(std::string_view argument, const ControlPeer &caller);

    // The players' text a command line gave: UTF-8, converted through the code page. Characters
    // the code page cannot hold add a warning line to the reply's data.
    bool playersText(std::string_view argument, std::string *bytes, ControlReply *reply) const;

    ControlledServer &server_;
    ControlActionLog log_;
    ModerationCommands moderation_;
};

}  // namespace quellmark
