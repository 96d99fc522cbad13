// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlPeer.h"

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

QString ControlPeer::actionSource() const
{
    if (!known)
        return QStringLiteral("quellmark-ctl (an unknown user)");
    if (userName.isEmpty())
        return QStringLiteral("quellmark-ctl (uid %1)").arg(uid);
    return QStringLiteral("quellmark-ctl (user %1)").arg(userName);
}

QString ControlPeer::user() const
{
    if (!known)
        return QStringLiteral("an unknown peer");
    if (userName.isEmpty())
        return QStringLiteral("uid %1").arg(uid);
    return QStringLiteral("user %1 (uid %2)").arg(userName).arg(uid);
}

QString ControlPeer::describe() const
{
    return known ? QStringLiteral("%1, pid %2").arg(user()).arg(pid) : user();
}

ControlPeer peerOfConnection(int descriptor, gid_t socketGroup)
{
    ControlPeer peer;
    ucred credentials{};
    socklen_t length = sizeof credentials;
    if (::getsockopt(descriptor, SOL_SOCKET, SO_PEERCRED, &credentials, &length) != 0 || length != sizeof credentials)
        return peer;
    peer.known = true;
    peer.uid = credentials.uid;
    peer.gid = credentials.gid;
    peer.pid = credentials.pid;
    peer.inGroup = credentials.gid == socketGroup || supplementaryGroupsHold(descriptor, socketGroup);
    peer.userName = nameOfUser(credentials.uid);
    return peer;
}

bool mayOperate(const ControlPeer &peer, uid_t serverUid)
{
    return peer.known && (peer.uid == 0 || peer.uid == serverUid || peer.inGroup);
}

}  // namespace quellmark
