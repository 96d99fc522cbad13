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
    // Root or the server's own user (on Windows the server's user or an Administrator): the kept
    // places of the control channel are theirs.
    bool privileged = false;
    // Who it is, for the log and the replies: "user alice (uid 1000), pid 4242" ("uid 1000, pid
    // 4242" when the system has no name for the uid); on Windows "user PC\alice, pid 4242".
    QString identity;
    // The user alone, as actions are logged: "user alice" ("uid 1000"); on Windows "user PC\alice".
    QString user;
    // The account as places and refusals are counted by it: "user alice (uid 1000)" ("uid 1000");
    // on Windows "user PC\alice".
    QString account;

    QString describe() const { return known ? identity : QStringLiteral("an unknown peer"); }
    // The account, or "an unknown peer" when the system told nothing.
    QString holder() const { return known ? account : QStringLiteral("an unknown peer"); }
    // Who an action is logged as done by: "quellmark-ctl (user alice)".
    QString actionSource() const
    {
        return QStringLiteral("quellmark-ctl (%1)").arg(known ? user : QStringLiteral("an unknown user"));
    }
};

}  // namespace quellmark
