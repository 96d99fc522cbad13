// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

namespace quellmark {

// Why a player's connection ended.
enum class EndReason {
    None,
    Closed,  // the player closed it
    Reset,  // the peer reset it (the system's error number says how)
    StoppedReading,  // its output passed its own bound, or it acknowledged nothing for too long
    Failed,  // a receive or send failed
    Disconnected,  // the operator ended it
    Flooded,  // it sent more than its input budget allows for too long
    MadeRoom,  // it had sent nothing when the server ran out of descriptors: ended for newcomers
    Banned,  // a ban on its address ended it
};

}  // namespace quellmark
