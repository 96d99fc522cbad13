// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <sys/types.h>

namespace quellmark {

// Who is at the other end of a control connection, as the system vouches for it (SO_PEERCRED,
// and SO_PEERGROUPS for the supplementary groups): what the user claims plays no part.
struct ControlPeer
{
    bool known = false;  // the system told who it is
    uid_t uid = 0;
    gid_t gid = 0;
    pid_t pid = 0;
    bool inGroup = false;  // the socket file's group is its primary or a supplementary group
    QString userName;  // the uid's name when it connected; empty when the system has none

    // "user alice (uid 1000)" ("uid 1000" without a name, "an unknown peer" when the system told
    // nothing), for the log.
    QString user() const;
    // "user alice (uid 1000), pid 4242" ("uid 1000, pid 4242" without a name), for the log and
    // the replies.
    QString describe() const;
    // Who an action is logged as done by: "quellmark-ctl (user alice)".
    QString actionSource() const;
};

ControlPeer peerOfConnection(int descriptor, gid_t socketGroup);

// Root, the server's own user, and the members of the socket file's group may operate the
// server; nobody else, even if the socket file's mode lets them connect.
bool mayOperate(const ControlPeer &peer, uid_t serverUid);

}  // namespace quellmark
