// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlCommands.h"

#include <QStringList>

#include <algorithm>

#include "CommandWords.h"
#include "ControlPeer.h"
#include "ControlProtocol.h"
#include "ControlStats.h"
#include "ControlledServer.h"
#include "EventLog.h"
#include "EventLogLine.h"
#include "EventRows.h"
#include "Frame.h"
#include "PlayerRows.h"
#include "PlayersCodePage.h"
#include "ReplyTime.h"
#include "UnheldWarning.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// A text argument as the bytes a frame carries, or nullopt with the reason in error.
std::optional<std::string> frameText(std::string_view argument, std::string *error)
{
    // Escapes are resolved before the check below, so a zero byte written as \x00 is caught as
    // well as a plain one.
    std::optional<std::string> bytes = control::unescapeText(argument, error);
    if (bytes && bytes->find('\0') != std::string::npos) {
        *error = "the text holds a zero byte, which would end its frame";
        return std::nullopt;
    }
    return bytes;
}

}  // namespace

// Makes a client's word fit to repeat inside an error reply: at most 60 of its bytes, escaped, in
// quotes, and with a "?" for each byte from 0x80 up that is left after escaping.
std::string shownWord(std::string_view word)
{
    constexpr std::size_t Shown = 60;
    // Cut before escaping, so no escape sequence is split; the escaped text may therefore be
    // longer than 60 characters. A multibyte character split by the cut does no harm, since its
    // bytes become "?" anyway.
    std::string shown = control::escapeText(word.substr(0, Shown));
    for (char &c : shown)
        if (static_cast<unsigned char>(c) >= 0x80)
            c = '?';
    // Judged by the word as it came, not by its escaped length: 60 bytes close with a plain quote,
    // 61 show the first 60 and then the dots.
    return '"' + shown + (word.size() > Shown ? "...\"" : "\"");
}

// The part of the reply that can be sent at once. The status line ends a reply, so with rows or
// follow it is held back here, and the sender must add statusLine() itself once the last row is
// out.
std::string ControlReply::wire() const
{
    std::string text;
    // Each entry has to be a single line: a line break inside one would start a line without the
    // prefix, which a client could not tell from a status line.
    for (const std::string &line : data) {
        text += control::DataPrefix;
        text += line;
        text += '\n';
    }
    if (!follow && !rows)
        text += statusLine();
    return text;
}

// The one line that ends a reply: the word for success or failure, then a blank and the message.
// Without a message no blank follows the word.
std::string ControlReply::statusLine() const
{
    std::string text(ok ? control::OkWord : control::ErrorWord);
    if (!message.empty())
        text += ' ' + message;
    return text + '\n';
}

// A refusal has neither data nor rows, so wire() gives its status line alone and the request is
// finished with it.
ControlReply ControlReply::error(std::string message)
{
    ControlReply reply;
    reply.ok = false;
    reply.message = std::move(message);
    return reply;
}

// moderation_ is built from log_, so log_ must stay declared ahead of it in the class: members are
// initialised in the order of their declaration, whatever the order here.
ControlCommands::ControlCommands(ControlledServer &server, LogLine logLine)
    : server_(server)
    , log_(std::move(logLine))
    , moderation_(server, log_)
{ }

// Picks the handler by the exact command word, case included. Handlers that can change something
// also get the caller, whom they name in the log; those that only report do without. An argument
// to help is ignored.
ControlReply ControlCommands::run(std::string_view line, const ControlPeer &caller)
{
    const control::Request request = control::splitRequest(line);
    const std::string_view command = request.command;
    const std::string_view argument = request.argument;
    if (command == "help")
        return help();
    if (command == "ban")
        return moderation_.ban(argument, caller);
    if (command == "unban")
        return moderation_.unban(argument, caller);
    if (command == "bans")
        return moderation_.bans(argument);
    // One handler serves both words; the flag carries which of them was asked.
    if (command == "mute" || command == "unmute")
        return moderation_.mute(argument, command == "mute", caller);
    if (command == "players")
        return players(argument);
    // hasArgument goes along because the handler needs to tell a bare "status", which asks, from a
    // status with an argument, even an empty one, which sets.
    if (command == "status")
        return status(argument, request.hasArgument, caller);
    if (command == "host")
        return host(argument, caller);
    if (command == "broadcast")
        return broadcast(argument, caller);
    if (command == "welcome")
        return welcome(argument, caller);
    if (command == "settings")
        return settings(argument, caller);
    if (command == "disconnect")
        return disconnect(argument, caller);
    if (command == "reload")
        return reload(argument, caller);
    if (command == "events")
        return events(argument);
    if (command == "stats")
        return stats(argument);
    if (command == "forget")
        return forget(argument, caller);
    if (command.empty())
        return ControlReply::error("empty request (try \"help\")");
    return ControlReply::error("unknown command " + shownWord(command) + " (try \"help\")");
}

ControlReply ControlCommands::help() const
{
    ControlReply reply;
    reply.data = {
        "players                      the players: number, name, address:port, since, bytes waiting, named, muted",
        "status [running|waiting|looking]   show or set the game status",
        "host TEXT                    announce the game host to the named players; status Running",
        "broadcast TEXT               send a line to every player",
        "welcome TEXT                 the welcome text for players who join from now on",
        "settings TEXT                the additional settings, sent to every player",
        "disconnect NUMBER            end a player's connection",
        "disconnect name NAME         the same for the one player of that name",
        "ban TARGET [for DURATION] [reason TEXT]   turn away an address (ADDRESS[/PREFIX], a player's NUMBER,",
        "                             or name NAME) and end its players; DURATION such as 15m, 1h, 1d",
        "unban ADDRESS[/PREFIX]       lift a ban",
        "bans                         the bans: address or range, since, until, by, reason",
        "mute NUMBER, unmute NUMBER   a muted player's lines reach only itself",
        "events [LINES] [follow]      the last lines of the event log, then new ones as they come",
        "stats                        counters and uptime",
        "reload                       read the --welcome and --settings files again (as SIGHUP)",
        "forget                       drop what is kept for the next start (not the bans); the options count again",
        "TEXT escapes: \\\\ \\n \\r \\t \\xNN; host, broadcast and reason TEXT and NAME are UTF-8",
    };
    return reply;
}

ControlReply ControlCommands::players(std::string_view argument) const
{
    if (!argument.empty())
        return ControlReply::error("players takes no argument");
    // The players connected now, each row made as it goes out.
    ControlReply reply;
    const std::vector<PlayerView> players = server_.players();
    // The last player's number is taken now because the rows are made later, when others may have
    // joined. With nobody connected there is no back() to ask, so 0 is passed.
    reply.rows = std::make_unique<PlayerRows>(server_.codePage(), players.empty() ? 0 : players.back().number());
    return reply;
}

ControlReply ControlCommands::status(std::string_view argument, bool hasArgument, const ControlPeer &caller)
{
    if (!hasArgument) {
        ControlReply reply;
        reply.data.emplace_back(gameStatusWord(server_.gameStatus()));
        return reply;
    }
    // A word that names no status is refused before anything is logged or sent.
    const std::optional<GameStatus> wanted = gameStatusNamed(argument);
    if (!wanted)
        return ControlReply::error("status " + shownWord(argument) + ": not one of running, waiting, looking");
    ControlReply reply;
    // As the radio buttons: choosing the status already on sends nothing.
    if (*wanted == server_.gameStatus()) {
        reply.message = "the status is " + std::string(gameStatusWord(*wanted)) + " already; nothing sent";
        return reply;
    }
    // QLatin1String gets only the pointer and reads up to a terminating zero, so gameStatusWord()
    // must keep returning views of zero-terminated text.
    log_(caller, QStringLiteral("status ") + QLatin1String(gameStatusWord(*wanted).data()));
    server_.setGameStatus(*wanted);
    reply.message =
        "status " + std::string(gameStatusWord(*wanted)) + " sent to " + playerCount(server_.players().size());
    return reply;
}

ControlReply ControlCommands::host(std::string_view argument, const ControlPeer &caller)
{
    // On failure playersText() has already turned this reply into the error; on success it may
    // have put a warning into its data, so the same reply is completed below rather than a new one
    // made.
    ControlReply reply;
    std::string bytes;
    if (!playersText(argument, &bytes, &reply))
        return reply;
    log_(caller, QStringLiteral("host \"%1\"").arg(visibleText(bytes, server_.codePage())));
    // The window's Set Gamehost: the host to the named players, then "Running" to everybody.
    server_.announceGameHost(bytes, caller.actionSource());
    // Built after the announcement, because gameHost() then holds the host as the server cut it.
    // With 80 bytes given and 64 held, the note is for 16. The subtraction is unsigned and counts
    // on the held host never being longer than bytes.
    reply.message = "game host announced to " + std::to_string(server_.namedCount()) + " named of "
        + playerCount(server_.players().size()) + "; status running"
        + utf8(cutNote(bytes.size() - server_.gameHost().size()));
    return reply;
}

ControlReply ControlCommands::broadcast(std::string_view argument, const ControlPeer &caller)
{
    ControlReply reply;
    std::string bytes;
    if (!playersText(argument, &bytes, &reply))
        return reply;
    log_(caller, QStringLiteral("broadcast"));
    // Measured only for the note in the reply; the server is handed the whole text.
    const std::size_t cut = bytes.size() - cutText(bytes, MaxShortText, server_.codePage().isUtf8()).size();
    // False still leaves the reply a success, since the line went out to the others; the message
    // just mentions the failed connection.
    const bool reachedEverybody = server_.broadcast(bytes, caller.actionSource());
    reply.message = "sent to " + playerCount(server_.players().size()) + utf8(cutNote(cut));
    if (!reachedEverybody)
        reply.message += "; a player's connection failed on the way";
    return reply;
}

// Unlike host and broadcast, the text is taken as raw bytes: it is neither checked as UTF-8 nor
// converted to the players' code page. Only a bad escape or a zero byte refuses it.
ControlReply ControlCommands::welcome(std::string_view argument, const ControlPeer &caller)
{
    std::string error;
    std::optional<std::string> bytes = frameText(argument, &error);
    if (!bytes)
        return ControlReply::error(error);
    const std::size_t cut = bytes->size() - cutText(*bytes, MaxFrameText, server_.codePage().isUtf8()).size();
    log_(caller,
         QStringLiteral("welcome text for players who join from now on: %1%2")
             .arg(visibleText(*bytes, server_.codePage()), cutNote(cut)));
    ControlReply reply;
    // The message has to be finished before the text is moved into the server below, as it still
    // needs its size. The count is that of the whole text, with any cut noted after it.
    reply.message = "welcome text set (" + std::to_string(bytes->size()) + " bytes) for players who join from now on"
        + utf8(cutNote(cut));
    server_.setWelcomeText(std::move(*bytes));
    return reply;
}

ControlReply ControlCommands::settings(std::string_view argument, const ControlPeer &caller)
{
    std::string error;
    std::optional<std::string> bytes = frameText(argument, &error);
    if (!bytes)
        return ControlReply::error(error);
    ControlReply reply;
    // As an edit of the memo: the whole text goes to everybody, when it changed.
    if (*bytes == server_.settingsText()) {
        reply.message = "settings unchanged; nothing sent";
        return reply;
    }
    // Worked out while bytes still holds the text; publishSettings() takes it over by move.
    const std::size_t cut = bytes->size() - cutText(*bytes, MaxFrameText, server_.codePage().isUtf8()).size();
    log_(caller, QStringLiteral("settings"));
    server_.publishSettings(std::move(*bytes));
    reply.message = "settings sent to " + playerCount(server_.players().size()) + utf8(cutNote(cut));
    return reply;
}

// Finds the player by name or by number, then ends its connection. Everything after "name " is the
// name, blanks included: "name Big Bob" looks for "Big Bob". A bare "name" without the blank
// counts as a number and is refused.
ControlReply ControlCommands::disconnect(std::string_view argument, const ControlPeer &caller)
{
    std::string error;
    std::optional<PlayerView> player;
    if (argument.substr(0, 5) == "name ") {
        player = moderation_.playerNamed(argument.substr(5), error);
    } else {
        // Parsed only to give a malformed number its own message; playerNumbered() reads the
        // argument again and reports through error when it finds no such player.
        quint64 number = 0;
        if (!parseNumber(argument, &number))
            return ControlReply::error("disconnect needs a player's number, as \"players\" shows it");
        player = moderation_.playerNumbered(argument, error);
    }
    if (!player)
        return ControlReply::error(error);
    // Copied out first, since the reply names the player after it has been disconnected.
    const quint64 number = player->number();
    log_(caller, QStringLiteral("disconnect player #%1").arg(number));
    // The window's Disconnect: an ordinary departure, which the others hear of.
    server_.disconnectPlayer(number, caller.actionSource());
    ControlReply reply;
    reply.message = "player #" + std::to_string(number) + " disconnected";
    return reply;
}

// The request is logged before the server is asked, so a reload that is turned down leaves its
// line in the log too.
ControlReply ControlCommands::reload(std::string_view argument, const ControlPeer &caller)
{
    if (!argument.empty())
        return ControlReply::error("reload takes no argument");
    log_(caller, QStringLiteral("reload"));
    if (!server_.reload(QStringLiteral("reload")))
        return ControlReply::error("the window holds the texts; nothing was read");
    // Filled by position: data, rows, ok, message, follow. A member added to or moved within
    // ControlReply has to be matched here.
    return ControlReply{{}, nullptr, true, "the text files were read again; the log says what changed", false};
}

// Chooses which log lines to send, by count and then by size, and leaves making them to EventRows.
// With "0 follow" no old line is sent, only new ones.
ControlReply ControlCommands::events(std::string_view argument) const
{
    std::size_t count = 100;
    bool follow = false;
    // The words may come in either order, and a later number replaces an earlier one. Two blanks
    // in a row yield an empty word, which is skipped.
    while (!argument.empty()) {
        const std::string_view word = takeWord(argument);
        if (word == "follow")
            follow = true;
        else if (word.empty())
            continue;
        else if (!parseNumber(word, &count) || count > EventLog::MaxLines)
            return ControlReply::error("events takes a number of lines (0 to " + std::to_string(EventLog::MaxLines)
                                       + ") and \"follow\"");
    }
    const EventLog &log = server_.eventLog();
    const auto &entries = log.entries();
    // The smaller of the two keeps the unsigned subtraction from wrapping: with 40 entries and a
    // count of 100, first is 0.
    std::size_t first = entries.size() - std::min(count, entries.size());
    // The newest lines that fit, so that one request cannot make a reply of any size.
    std::size_t bytes = 0;
    // Goes from the newest line back and stops at the one that breaks the limit. With 10 entries
    // and first at 5, if entries 9, 8 and 7 fit and 6 does not, first becomes 7. If even the
    // newest is too large, no old line is sent.
    for (std::size_t i = entries.size(); i > first; --i) {
        // A high estimate that saves converting the text: a UTF-16 unit takes at most 3 bytes in
        // UTF-8. A text of 100 units counts as 323.
        bytes += std::size_t(entries[i - 1].text.size()) * 3 + 23;
        if (bytes > MaxEventBytes) {
            first = i;
            break;
        }
    }
    // Each line is made as it goes out.
    ControlReply reply;
    // Indexes become the log's running numbers, which still name the same lines when old entries
    // drop out before the rows are made. With firstNumber 501, 1000 entries and a count of 100,
    // the rows start at 1401 and stop before 1501.
    reply.rows = std::make_unique<EventRows>(log, log.firstNumber() + first,
                                             follow ? EventRows::ToTheEnd : log.firstNumber() + entries.size());
    reply.follow = follow;
    return reply;
}

ControlReply ControlCommands::stats(std::string_view argument) const
{
    if (!argument.empty())
        return ControlReply::error("stats takes no argument");
    const ControlStats &stats = server_.stats();
    ControlReply reply;
    // Generic because the counters differ in type; std::to_string takes the overload that fits
    // each.
    const auto add = [&reply](const char *key, auto value) {
        reply.data.push_back(std::string(key) + ' ' + std::to_string(value));
    };
    add("players", server_.players().size());
    add("named", server_.namedCount());
    add("connections", stats.connections);
    add("chat_lines", stats.chatLines);
    add("frames_relayed", stats.framesRelayed);
    add("bytes_relayed", stats.bytesRelayed);
    add("broadcasts", stats.broadcasts);
    add("ended_closed", stats.endedClosed);
    add("ended_reset", stats.endedReset);
    add("ended_stopped_reading", stats.endedStoppedReading);
    add("ended_error", stats.endedError);
    add("ended_disconnected", stats.endedDisconnected);
    add("ended_flooded", stats.endedFlooded);
    add("ended_made_room", stats.endedMadeRoom);
    // Not one of the server's counters but a member of this object, which the methods here only
    // read; whoever accepts the control clients has to keep it current.
    add("control_clients", controlClients);
    add("uptime_seconds", stats.uptimeSeconds());
    // The start time is text, so it is appended directly rather than through add, which formats
    // numbers.
    reply.data.push_back("started " + replyTime(stats.startedAt()));
    return reply;
}

ControlReply ControlCommands::forget(std::string_view argument, const ControlPeer &caller)
{
    if (!argument.empty())
        return ControlReply::error("forget takes no argument");
    log_(caller, QStringLiteral("forget the kept state"));
    ControlReply reply;
    // Both outcomes are a success for the client: having nothing to forget is told in the message,
    // not as an error.
    reply.message = server_.forgetKeptState() ? "kept state forgotten: the next start takes the options and files again"
                                              : "nothing is kept: the server runs without --state-dir";
    return reply;
}

// Turns an argument into bytes in the players' code page. True sets bytes and may add a warning to
// the reply's data; false replaces the whole reply with the error and leaves bytes alone, so the
// caller can return it as it is.
bool ControlCommands::playersText(std::string_view argument, std::string *bytes, ControlReply *reply) const
{
    std::string error;
    const std::optional<std::string> raw = control::unescapeText(argument, &error);
    if (!raw) {
        *reply = ControlReply::error(error);
        return false;
    }
    // Checked after unescaping, so bytes given as \xNN count too: \xC3\xA9 passes as one
    // character, while \xE9 alone is refused.
    const std::optional<QString> decoded = strictUtf8(*raw);
    if (!decoded) {
        *reply = ControlReply::error("the text is not UTF-8");
        return false;
    }
    const QString &text = *decoded;
    if (text.contains(QChar(0))) {
        *reply = ControlReply::error("the text holds a zero byte, which would end its frame");
        return false;
    }
    *bytes = server_.codePage().encode(text);
    // Characters the code page lacks do not stop the text; the warning goes out as a data line
    // ahead of the status line.
    if (const std::string warning = unheldCharactersWarning(text, server_.codePage()); !warning.empty())
        reply->data.push_back(warning);
    return true;
}

}  // namespace quellmark
