// SPDX-License-Identifier: GPL-3.0-or-later
#include "ModerationCommands.h"

#include "AddressRange.h"
#include "BanDuration.h"
#include "BanRows.h"
#include "CommandWords.h"
#include "ControlCommands.h"
#include "ControlPeer.h"
#include "ControlProtocol.h"
#include "ControlledServer.h"
#include "EventLogLine.h"
#include "LogFormat.h"
#include "PlayersCodePage.h"
#include "ReplyTime.h"
#include "UnheldWarning.h"
#include "Utf8.h"

namespace quellmark {

namespace {

// Turns the text after a moderation command's word into one call on the server and a reply.
// Arguments are parsed to the end first, so a malformed one returns an error before anything is
// logged or changed. Actions on the server are logged with the caller just before they are carried
// out. Players are looked up afresh in the server's current list for each command, by number or by
// name, and the commands here keep no list of players or bans between calls.
const std::string RangeHelp = "not an IPv4 or IPv6 address or range (such as 192.0.2.7, 192.0.2.0/24, 2001:db8::/64)";

}  // namespace

ModerationCommands::ModerationCommands(ControlledServer &server, ControlActionLog log)
    : server_(server)
    , log_(std::move(log))
{ }

// Reads the target first, then the clauses, each step taking its words off the front of rest. A
// player given by number or name is only a way to find an address: from there on the ban is on the
// address, so it can end other players who share it.
ControlReply ModerationCommands::ban(std::string_view argument, const ControlPeer &caller)
{
    std::string_view rest = argument;
    std::string_view target = takeWord(rest);
    std::string error;
    std::optional<AddressRange> range;
    QString who;  // the player a ban by number or name is aimed at, for the log
    if (target == "name" || (!target.empty() && target.find_first_not_of("0123456789") == std::string_view::npos)) {
        const std::optional<PlayerView> player =
            target == "name" ? playerNamed(takeWord(rest), error) : playerNumbered(target, error);
        if (!player)
            return ControlReply::error(error);
        range = AddressRange::parse(player->address());
        who = QStringLiteral(" (player #%1)").arg(player->number());
    } else {
        range = AddressRange::parse(target);
    }
    if (!range)
        return ControlReply::error("ban " + shownWord(target) + ": " + RangeHelp);
    // Zero stands for a ban until lifted, and stays so unless a "for" clause sets a duration.
    std::int64_t durationMs = 0;
    QString reason;
    // "for" has to come before "reason", since the reason takes all that is left: "reason spam for
    // 1h" sets no duration and gives the reason "spam for 1h". When "for" is repeated, the last
    // one counts.
    while (!rest.empty()) {
        const std::string_view word = takeWord(rest);
        if (word == "for") {
            const std::string_view given = takeWord(rest);
            const std::optional<std::int64_t> duration = parseBanDuration(given);
            if (!duration)
                return ControlReply::error("for " + shownWord(given)
                                           + ": not a duration such as 90s, 15m, 1h, 1d or 2w (at most ten years)");
            durationMs = *duration;
        } else if (word == "reason") {
            const std::optional<std::string> text = control::unescapeText(rest, &error);
            const std::optional<QString> decoded = text ? strictUtf8(*text) : std::nullopt;
            // Two failures meet here: text is empty when the escapes are malformed, and error then
            // says why; otherwise the bytes are not UTF-8 or hold a null character.
            if (!decoded || decoded->contains(QChar(0)))
                return ControlReply::error(text ? "the reason is not UTF-8 text" : error);
            reason = *decoded;
            rest = std::string_view();
        } else if (!word.empty()) {
            return ControlReply::error("ban takes an address, \"for DURATION\" and \"reason TEXT\", not "
                                       + shownWord(word));
        }
    }
    const QString shownRange = QString::fromStdString(range->text());
    // The values go into one arg() call, which fills all places at once, so a "%1" typed in the
    // reason is logged as it stands and not replaced.
    log_(caller,
         QStringLiteral("ban %1%2%3%4")
             .arg(shownRange, who,
                  durationMs > 0 ? QStringLiteral(" for ") + QString::fromStdString(describeDuration(durationMs))
                                 : QString(),
                  reason.isEmpty() ? QString() : QStringLiteral(": ") + escapeControls(reason)));
    const BanOutcome outcome = server_.ban(*range, durationMs, reason, caller.actionSource());
    ControlReply reply;
    // The end time comes from the ban the server returned, not from a clock read here.
    reply.message = range->text() + " banned "
        + (durationMs > 0 ? "for " + describeDuration(durationMs) + " (until " + replyTime(outcome.ban.untilMs) + ")"
                          : std::string("until lifted"))
        + "; " + std::to_string(outcome.ended) + (outcome.ended == 1 ? " player" : " players") + " ended";
    // The reason goes to the banned players through their code page, as a broadcast does.
    if (const std::string warning = unheldCharactersWarning(reason, server_.codePage()); !warning.empty())
        reply.data.push_back(warning);
    return reply;
}

// Takes the whole argument as the range. The request is logged even when it turns out that there
// is no such ban to lift.
ControlReply ModerationCommands::unban(std::string_view argument, const ControlPeer &caller)
{
    const std::optional<AddressRange> range = AddressRange::parse(argument);
    if (!range)
        return ControlReply::error("unban " + shownWord(argument) + ": " + RangeHelp);
    log_(caller, QStringLiteral("unban %1").arg(QString::fromStdString(range->text())));
    if (server_.unban(*range, caller.actionSource())) {
        ControlReply reply;
        reply.message = "ban on " + range->text() + " lifted";
        return reply;
    }
    std::string message = "no ban on " + range->text();
    // An address inside a wider ban is lifted with that ban.
    for (const Ban &ban : server_.bans())
        if (ban.range.contains(*range))
            message += "; it falls under the ban on " + ban.range.text();
    return ControlReply::error(message);
}

ControlReply ModerationCommands::bans(std::string_view argument)
{
    if (!argument.empty())
        return ControlReply::error("bans takes no argument");
    // Each row made as it goes out.
    ControlReply reply;
    // The list is fetched once, here; only the making of its rows is put off.
    reply.rows = std::make_unique<BanRows>(server_.bans());
    return reply;
}

ControlReply ModerationCommands::mute(std::string_view argument, bool muted, const ControlPeer &caller)
{
    std::string error;
    const std::optional<PlayerView> player = playerNumbered(argument, error);
    if (!player)
        return ControlReply::error(error);
    const std::string what = "player #" + std::to_string(player->number());
    ControlReply reply;
    // Asking for the state the player is already in succeeds with a message, without a log line or
    // a call to the server.
    if (player->muted() == muted) {
        reply.message = what + (muted ? " is muted already" : " is not muted");
        return reply;
    }
    log_(caller,
         QStringLiteral("%1 player #%2")
             .arg(muted ? QStringLiteral("mute") : QStringLiteral("unmute"))
             .arg(player->number()));
    server_.setMuted(player->number(), muted, caller.actionSource());
    reply.message = what + (muted ? " muted: its lines reach only itself" : " unmuted");
    return reply;
}

std::optional<PlayerView> ModerationCommands::playerNumbered(std::string_view number, std::string &error) const
{
    quint64 wanted = 0;
    if (!parseNumber(number, &wanted)) {
        error = "a player's number is needed, as \"players\" shows it";
        return std::nullopt;
    }
    for (const PlayerView &player : server_.players())
        if (player.number() == wanted)
            return player;
    error = "no player #" + std::to_string(wanted) + " is connected";
    return std::nullopt;
}

// Compares names as bytes in the players' code page: the escapes are undone, the result is checked
// as UTF-8 and then encoded the way the names are held. The match is exact, so upper and lower
// case differ.
std::optional<PlayerView> ModerationCommands::playerNamed(std::string_view escapedName, std::string &error) const
{
    if (escapedName.empty()) {
        error = "a player's name is needed";
        return std::nullopt;
    }
    const std::optional<std::string> raw = control::unescapeText(escapedName, &error);
    if (!raw)
        return std::nullopt;
    const std::optional<QString> name = strictUtf8(*raw);
    if (!name) {
        error = "the name is not UTF-8";
        return std::nullopt;
    }
    const std::string bytes = server_.codePage().encode(*name);
    std::vector<PlayerView> found;
    for (const PlayerView &player : server_.players())
        if (player.named() && player.name() == bytes)
            found.push_back(player);
    // Names need not be unique, so a shared one is refused rather than guessed at. If #3 and #7
    // are both called Bo, the error ends in "(#3, #7); give one's number".
    if (found.size() == 1)
        return found.front();
    // Shown from the encoded bytes, so the message has the name as it was compared.
    const std::string shown = '"' + utf8(visibleText(bytes, server_.codePage())) + '"';
    if (found.empty()) {
        error = "no player is named " + shown;
    } else {
        error = std::to_string(found.size()) + " players are named " + shown + " (";
        for (std::size_t i = 0; i < found.size(); ++i)
            error += (i ? ", #" : "#") + std::to_string(found[i].number());
        error += "); give one's number";
    }
    return std::nullopt;
}

}  // namespace quellmark
