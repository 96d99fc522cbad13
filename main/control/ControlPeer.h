// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

namespace quellmark {

// Who is at the other end of a control connection, as the system vouches for it (on Unix the
// socket's credentials, on Windows the pipe client's token and process): what the client
// claims plays no part.
struct ControlPeer
{
    bool known = false;  // the system told who it is
    bool mayOperate = false;  // the system's rules let it operate the server
    QString identity;  // "uid 1000, pid 4242"; on Windows "user PC\alice, pid 4242"

    // The identity, for the log and the replies.
    QString describe() const { return known ? identity : QStringLiteral("an unknown peer"); }
};

}  // namespace quellmark
