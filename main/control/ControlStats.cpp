// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlStats.h"

#include "RelayEvent.h"

namespace quellmark {

// Turns relay events into running totals by the event's kind and, for a player who left, by the
// reason. Construction takes the wall-clock start and starts a separate elapsed timer, so uptime
// does not follow later changes to the system's date.
ControlStats::ControlStats()
    : startedAt_(QDateTime::currentDateTime())
{
    clock_.start();
}

void ControlStats::count(const RelayEvent &event, std::size_t players)
{
    using Kind = RelayEvent::Kind;
    using Reason = EndReason;
    switch (event.kind) {
    case Kind::Connected:
        ++connections;
        break;
    case Kind::Chat: {
        // The event's text is the relayed line without its letter: marker, letter and terminator
        // make the frame.
        // A muted player's line reaches only itself.
        const std::uint64_t recipients = event.muted ? 1 : players;
        ++chatLines;
        framesRelayed += recipients;
        // With 4 players and a text of 10 bytes, an unmuted line adds 4 frames and 4 * (10 + 3) =
        // 52 bytes, a muted one 1 frame and 13 bytes.
        bytesRelayed += recipients * (event.text.size() + 3);
        break;
    }
    case Kind::Broadcast:
        ++broadcasts;
        break;
    case Kind::Left:
        switch (event.reason) {
        case Reason::Closed:
            ++endedClosed;
            break;
        case Reason::Reset:
            ++endedReset;
            break;
        case Reason::StoppedReading:
            ++endedStoppedReading;
            break;
        case Reason::Disconnected:
        // A banned player has no figure of its own.
        case Reason::Banned:
            ++endedDisconnected;
            break;
        case Reason::Flooded:
            ++endedFlooded;
            break;
        case Reason::MadeRoom:
            ++endedMadeRoom;
            break;
        case Reason::Failed:
        case Reason::None:
            ++endedError;
            break;
        }
        break;
    default:
        break;
    }
}

}  // namespace quellmark
