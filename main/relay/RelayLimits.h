// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdint>

namespace quellmark {

// Every tunable of the relay, each with its reason: how much one player may take in a turn, a
// pass and over time, and when a reader that falls behind or stops, or a player that floods, is
// ended. FlowPolicy makes every decision from these; tests shorten the times.
struct RelayLimits
{
    // --- Turns and passes ---

    // One turn of a connection within a pass: at most this many frames, or this much output
    // caused, whichever comes first (at least one frame). A name frame at a thousand players
    // causes a megabyte on its own, so a turn then holds one frame and the other players get
    // theirs.
    int turnFrames = 64;
    std::size_t turnOutputBytes = 512 * 1024;
    // Receives of one frame's size that one turn makes at most: a connection sending bytes that
    // hold no frame cannot keep its turn either.
    int turnReceives = 64;
    // One pass handles ready sockets until their frames have caused this much output; the queues
    // are then written, and the sockets not handled yet take their turns at the next tick. So a
    // thousand names arriving together never stop the loop for long: at a thousand players this
    // is about 16 names, a few milliseconds of writing. Fewer names a pass would mean more,
    // smaller writes for the same lists (at 4 MiB, a thousand players took twice as long to join
    // and name themselves).
    std::size_t passOutputBytes = 16 * 1024 * 1024;
    // Connections accepted in one pass at most; the rest wait in the backlog for the next pass.
    int passAccepts = 64;
    // While the process has no descriptor left, accepting pauses this long instead of spinning
    // on a backlog it cannot take; the players wait in the backlog meanwhile.
    int acceptRetryMs = 250;
    // Descriptors held back from the players, given up when accepting fails for want of them,
    // so that the rest of the program (the monitor reading a dump, Qt starting a helper thread)
    // still finds some.
    int reservedDescriptors = 16;
    // When accepting fails for want of descriptors, this many of the oldest connections that
    // never sent a frame are ended besides the reserve, so that newcomers are greeted while
    // others merely hold sockets. A player's client names itself at once: one that has sent
    // nothing holds a descriptor without taking part.
    int roomForNewcomers = 16;
    // A connection is ended that way only once it has been silent this long: a client names
    // itself the moment it is greeted, and one accepted in the same pass has had no turn yet.
    std::int64_t silentGraceMs = 1000;
    // Running out of descriptors is logged once, and again only after accepting went this long
    // without running out.
    std::int64_t descriptorWarningMs = 60000;
    // A queue holding this much is written at once rather than at the end of the pass, so that
    // a pass that causes much output does not hold it all first.
    std::size_t earlyFlushBytes = 32 * 1024;

    // --- The housekeeping tick ---

    // While a player waits to be read again, often; otherwise only to find readers that stopped.
    // How far each reader has got is looked at no more often than the idle tick.
    int busyTickMs = 10;
    int idleTickMs = 250;
    // A player whose recent frames caused this much output each or less (a chat line to a
    // thousand players is about 50 KiB, a name there about 1 MiB) is light: its waiting turn is
    // taken first at a tick, with at most a lightShare of the tick's pass share. So a crowd of
    // newcomers naming themselves, each name a list to everybody, does not hold a line of chat
    // for a whole round of turns. A player that has sent nothing yet is not light.
    double lightFrameBytes = 256 * 1024;
    double lightShare = 0.5;
    // The weight of the newest frame in a player's cost per frame: a quarter, so that a player
    // that named itself is light again after a few lines of chat.
    double frameCostWeight = 0.25;

    // --- The input budget ---

    // Output caused, refilled at 4 MiB/s up to a burst of 8 MiB (see InputBudget). A client's
    // first name, one list to everybody (at most 1 KiB each, 10 MiB at ten thousand players), is
    // what joining costs and is not charged; a rename is. A client sending thousands of names or
    // lines at once is slowed to that rate. A new connection starts with a part of the burst (what naming itself costs
    // at a thousand players), so that many connections arriving together cannot spend a full
    // burst each at once. 0 lifts the budget.
    double inputBytesPerSecond = 4.0 * 1024 * 1024;
    double inputBurstBytes = 8.0 * 1024 * 1024;
    double inputFirstBurstBytes = 1024.0 * 1024;
    // Chat lines a player may send a second, and in a burst, whatever their copies to the readers
    // that keep up cost: the copies grow with every player who connects, and ordinary chat must
    // not be slowed because strangers did (a line of 30 bytes is 300 KB of output at ten
    // thousand players; 50 a second, a fast client's, would be over the byte budget three times).
    // Lines past the floor are charged in bytes. 64 a second is more than any person or client
    // sends, and at ten thousand players still a sixth of what the relay delivers a second.
    double floorLinesPerSecond = 64;
    double floorLineBurst = 128;
    // Whoever causes a backlog pays for it: a byte by which a frame grows the queue of a reader
    // that is behind costs the sender this many bytes of its budget, floor or not. A handful of
    // slow readers cost a line next to nothing; hundreds of readers behind a narrow link slow
    // the players who send them the most, each by what it adds, and a sender that keeps it up is
    // ended as a flooder. Nobody else waits, and a reader is ended only past its own bound.
    double behindCostFactor = 4;
    // A player whose slowing by its budget has lasted, together with what it has sent and is not
    // handled yet, more than this is ended as a flooder.
    std::int64_t floodMs = 30000;
    // An episode of slowing ends when the player has been read to the end of what it sent and
    // its budget does not slow it again within this long. A flooder whose bursts the relay
    // drains between two of its writes stays in one episode.
    std::int64_t quietMs = 2000;

    // --- Readers that fall behind ---

    // The system's send buffer of each player connection. Small, so that what waits for a
    // player waits in the relay's own queue, where the relay counts it, and not unseen in the
    // system (which would otherwise grow the buffer to megabytes for a slow reader).
    int sendBufferBytes = 64 * 1024;
    // A reader whose queue holds more than this is behind: its superseded state collapses. Small,
    // since a reader that keeps up has next to nothing queued.
    std::size_t behindBytes = 64 * 1024;
    // A reader's own bound: past it, it is ended as having stopped reading. Far more than a
    // reader that keeps up ever holds, and a slow one stays inside it through a name storm,
    // since its waiting lists collapse to the newest.
    std::size_t ownBoundBytes = 1024 * 1024;
    // A reader with output waiting whose peer acknowledged nothing for this long, and whose
    // receive window is shut (its player does not read), is ended. Longer than TCP's own pauses
    // in loss recovery on a bad link. A peer that still advertises room is held up by the
    // network (a link all share, loss recovery), not by its reading: only its bound applies.
    std::int64_t noProgressMs = 10000;
    // All queues together. When adding output would pass it, the recipient is ended if it is
    // behind: memory stays bounded whatever many cheap connections do.
    std::size_t totalBytes = 256 * 1024 * 1024;

    // --- A queue's own memory ---

    // Slots a queue keeps once everything is written: what a player receiving lines needs,
    // without holding the memory of a burst.
    std::size_t keptSlots = 64;
    // Written slots at the front of a queue are dropped once there are this many and they are at
    // least half of it: a reader that never quite catches up would otherwise keep every slot it
    // was sent.
    std::size_t compactSlots = 1024;
};

}  // namespace quellmark
