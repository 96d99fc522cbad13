// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <sys/types.h>

#include "ControlPeer.h"

namespace quellmark {

// Who a Unix control connection's client is, by the credentials the system gives for it
// (SO_PEERCRED, and SO_PEERGROUPS for the supplementary groups). Root, the server's own user
// (serverUid) and the members of the socket file's group may operate the server; nobody else,
// even if the socket file's mode lets them connect.
ControlPeer peerOfConnection(int descriptor, gid_t socketGroup, uid_t serverUid);

}  // namespace quellmark
