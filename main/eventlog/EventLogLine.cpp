// SPDX-License-Identifier: GPL-3.0-or-later
#include "EventLogLine.h"

#include "BidiIsolation.h"
#include "LogFormat.h"
#include "PeerText.h"
#include "PlayersCodePage.h"

namespace quellmark {

namespace {

// A name or text of the players' within a line: visible, and set apart so that a right-to-left
// override in it cannot turn the rest of the line.
QString shown(std::string_view bytes, const PlayersCodePage &codePage)
{
    // Isolation comes last, so that its marks enclose the text exactly as it will be shown.
    return isolatedText(visibleText(bytes, codePage));
}

QString quoted(std::string_view bytes, const PlayersCodePage &codePage)
{
    // The quotes stand outside the isolate and so keep to the direction of the line.
    return QLatin1Char('"') + shown(bytes, codePage) + QLatin1Char('"');
}

QString peer(const RelayEvent &event)
{
    return QString::fromStdString(peerText(event.address, event.port));
}

QString player(const RelayEvent &event, const PlayersCodePage &codePage)
{
    QString who = QStringLiteral("player #%1").arg(event.serial);
    // An unnamed player is normally just "player #7". When it leaves or is slowed down, the empty
    // name is shown as well: player #7 "".
    if (!event.name.empty() || event.kind == RelayEvent::Kind::Left || event.kind == RelayEvent::Kind::Slowed)
        who += QLatin1Char(' ') + quoted(event.name, codePage);
    return who;
}

// Who did it, for an action that names no one: the operator at the window.
QString by(const RelayEvent &event)
{
    return event.source.isEmpty() ? QStringLiteral("the operator") : event.source;
}

QString leaving(const RelayEvent &event)
{
    using Reason = EndReason;
    // There is no default, which lets a compiler warn of a reason that has no case; None falls
    // through to the plain "gone" below.
    switch (event.reason) {
    case Reason::Closed:
        return QStringLiteral("closed the connection");
    case Reason::Reset:
        return QStringLiteral("connection reset (%1)").arg(event.message);
    case Reason::StoppedReading:
        return QStringLiteral("stopped reading and was dropped");
    case Reason::Failed:
        return QStringLiteral("error: %1").arg(event.message);
    case Reason::Disconnected:
        return QStringLiteral("disconnected by %1").arg(by(event));
    case Reason::Banned:
        return QStringLiteral("banned by %1").arg(by(event));
    case Reason::Flooded:
        // Dividing by 1000.0 keeps fractions: 2500 ms reads "2.5 s".
        return QStringLiteral("flooded: sent more than it may in %1 s").arg(double(event.limitMs) / 1000.0);
    case Reason::MadeRoom:
        return QStringLiteral("ended to make room for newcomers: it had sent nothing, and the server had no "
                              "descriptor left");
    case Reason::None:
        break;
    }
    return QStringLiteral("gone");
}

}  // namespace

QString cutNote(std::size_t cutBytes)
{
    // Empty when nothing was cut, and otherwise starting with its own blank, so callers append it
    // without a test.
    if (cutBytes == 0)
        return QString();
    if (cutBytes == 1)
        return QStringLiteral(" [1 byte cut off: it did not fit the frame]");
    return QStringLiteral(" [%1 bytes cut off: they did not fit the frame]").arg(cutBytes);
}

QString statusText(GameStatus status)
{
    const std::string_view text = gameStatusText(status);
    // The length is passed along because a string_view need not end in a null byte.
    return QString::fromLatin1(text.data(), qsizetype(text.size()));
}

QString visibleText(std::string_view bytes, const PlayersCodePage &codePage)
{
    // Decoding comes first: escapeControls looks at characters, and what a byte means depends on
    // the code page.
    return escapeControls(codePage.decode(bytes));
}

QString eventText(const RelayEvent &event, const PlayersCodePage &codePage)
{
    using Kind = RelayEvent::Kind;
    // Players' names and texts go through quoted or shown in each case, which makes control
    // characters visible and keeps direction marks from reaching the rest of the line.
    switch (event.kind) {
    case Kind::Listening:
        return QStringLiteral("listening for players on port %1").arg(event.port);
    case Kind::Connected:
        return QStringLiteral("player #%1 connected from %2").arg(event.serial).arg(peer(event));
    case Kind::Named:
        // previousName is used only for a player that already had a name.
        if (event.wasUnnamed)
            return QStringLiteral("player #%1 (%2) named itself %3")
                .arg(event.serial)
                .arg(peer(event), quoted(event.name, codePage));
        // The strings go into one arg call, which fills their places in a single pass. Chained
        // calls would search the inserted text again: a previous name of "%4" would be replaced by
        // the new name. The serial can go first on its own, since a number holds no place marker.
        return QStringLiteral("player #%1 (%2) renamed %3 \u2192 %4")
            .arg(event.serial)
            .arg(peer(event), quoted(event.previousName, codePage), quoted(event.name, codePage));
    case Kind::Left:
        // For this kind player() shows the name even when it is empty.
        return QStringLiteral("%1 (%2) left: %3").arg(player(event, codePage), peer(event), leaving(event));
    case Kind::Chat:
        // The muted remark carries its own leading blank, so an unmuted player's line has no gap
        // before the colon.
        return QStringLiteral("chat from player #%1%2: %3%4")
            .arg(event.serial)
            .arg(event.muted ? QStringLiteral(" (muted: only it got the line)") : QString(),
                 shown(event.text, codePage), cutNote(event.cutBytes));
    case Kind::Broadcast:
        return QStringLiteral("broadcast by %1: %2%3")
            .arg(by(event), shown(event.text, codePage), cutNote(event.cutBytes));
    case Kind::StatusChanged:
        return QStringLiteral("game status: %1").arg(statusText(event.status));
    case Kind::HostSet:
        // The host announced is in text; name is not used for this kind.
        return QStringLiteral("game host %1 announced by %2%3")
            .arg(quoted(event.text, codePage), event.source, cutNote(event.cutBytes));
    case Kind::SettingsSent:
        return QStringLiteral("settings sent: %1%2").arg(shown(event.text, codePage), cutNote(event.cutBytes));
    case Kind::Error:
        return QStringLiteral("error: %1").arg(event.message);
    case Kind::Slowed:
        return QStringLiteral("%1 (%2) sends more than it may and is slowed down")
            .arg(player(event, codePage), peer(event));
    case Kind::OutOfDescriptors:
        return QStringLiteral("warning: out of descriptors with %1 connections open: connections that have sent "
                              "nothing for a second are ended to make room for newcomers, the oldest first")
            .arg(event.count);
    case Kind::Refused:
        // The message holds a ban's reason, which is outside text.
        return QStringLiteral("connection from %1 refused: %2").arg(peer(event), escapeControls(event.message));
    case Kind::Muted:
        // One kind serves both ways: the muted flag tells whether the player was muted or unmuted.
        return QStringLiteral("%1 (%2) %3 by %4")
            .arg(player(event, codePage), peer(event),
                 event.muted ? QStringLiteral("muted") : QStringLiteral("unmuted"), by(event));
    // name is here the one the player asked for, not one it bears.
    case Kind::NameNotTaken:
        return QStringLiteral("player #%1 (%2) is muted: its name %3 was not taken")
            .arg(event.serial)
            .arg(peer(event), quoted(event.name, codePage));
    }
    // Reached only if kind holds a value without a case above, since each case returns.
    return QString();
}

QString eventPlayer(const RelayEvent &event, const PlayersCodePage &codePage)
{
    // Serial 0 means that the event concerns no player, and the result is empty.
    if (event.serial == 0)
        return QString();
    constexpr int ShownCharacters = 64;
    // The name is cut after escaping, so the limit counts what is shown, and before isolation,
    // since a cut afterwards could take the closing mark away. A shown name of 70 characters
    // becomes 64 and an ellipsis.
    QString name = visibleText(event.name, codePage);
    if (name.size() > ShownCharacters)
        name = name.left(ShownCharacters) + QChar(0x2026);
    // This also closes an isolate whose own closing mark was lost in the cut.
    name = isolatedText(name);
    return QStringLiteral("Player #%1 \"%2\" (%3)").arg(event.serial).arg(name, peer(event));
}

}  // namespace quellmark
