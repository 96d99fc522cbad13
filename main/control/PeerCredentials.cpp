// SPDX-License-Identifier: GPL-3.0-or-later
#include "PeerCredentials.h"

#include <pwd.h>
#include <sys/socket.h>

#include <cerrno>

#include <vector>

namespace quellmark {

namespace {

// Whether group is among the peer's supplementary groups as they were when it connected. A
// system without SO_PEERGROUPS tells only the primary group.
bool supplementaryGroupsHold(int descriptor, gid_t group)
{
#ifdef SO_PEERGROUPS
    std::vector<gid_t> groups(64);
    for (int attempt = 0; attempt < 2; ++attempt) {
        socklen_t length = socklen_t(groups.size() * sizeof(gid_t));
        if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERGROUPS, groups.data(), &length) == 0) {
            groups.resize(length / sizeof(gid_t));
            for (const gid_t member : groups)
                if (member == group)
                    return true;
            return false;
        }
        // ERANGE: the length says how much room the list needs.
        if (errno != ERANGE || length <= groups.size() * sizeof(gid_t))
            return false;
        groups.resize(length / sizeof(gid_t));
    }
#else
    (void)descriptor;
    (void)group;
#endif
    return false;
}

// The user's name by the system's user database, or empty when it has none for uid.
QString nameOfUser(uid_t uid)
{
    std::vector<char> buffer(16 * 1024);
    passwd entry{};
    passwd *found = nullptr;
    if (::getpwuid_r(uid, &entry, buffer.data(), buffer.size(), &found) != 0 || found == nullptr)
        return QString();
    return QString::fromLocal8Bit(found->pw_name);
}

}  // namespace

ControlPeer peerOfConnection(int descriptor, gid_t socketGroup, uid_t serverUid)
{
    ControlPeer peer;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return peer;
    peer.known = true;
    const QString name = nameOfUser(credentials.uid);
    peer.user = name.isEmpty() ? QStringLiteral("uid %1").arg(credentials.uid) : QStringLiteral("user ") + name;
    peer.account = name.isEmpty() ? QStringLiteral("uid %1").arg(credentials.uid)
                                  : QStringLiteral("user %1 (uid %2)").arg(name).arg(credentials.uid);
    peer.identity = QStringLiteral("%1, pid %2").arg(peer.account).arg(credentials.pid);
    const bool inGroup = credentials.gid == socketGroup || supplementaryGroupsHold(descriptor, socketGroup);
    peer.privileged = credentials.uid == 0 || credentials.uid == serverUid;
    peer.mayOperate = peer.privileged || inGroup;
    return peer;
}

}  // namespace quellmark
