// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlSocketFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <vector>

namespace quellmark {

namespace {

QString systemError(int number)
{
    return QString::fromLocal8Bit(std::strerror(number));
}

// The group's id by its name, or by a number given instead of a name.
bool groupNamed(const QString &name, gid_t *gid)
{
    const QByteArray encoded = name.toLocal8Bit();
    std::vector<char> buffer(16 * 1024);
    group entry{};
    group *found = nullptr;
    if (::getgrnam_r(encoded.constData(), &entry, buffer.data(), buffer.size(), &found) == 0 && found) {
        *gid = found->gr_gid;
        return true;
    }
    bool isNumber = false;
    const uint number = name.toUInt(&isNumber);
    if (isNumber)
        *gid = gid_t(number);
    return isNumber;
}

QString nameOfGroup(gid_t gid)
{
    std::vector<char> buffer(16 * 1024);
    group entry{};
    group *found = nullptr;
    if (::getgrgid_r(gid, &entry, buffer.data(), buffer.size(), &found) == 0 && found)
        return QStringLiteral("%1 (%2)").arg(QString::fromLocal8Bit(found->gr_name)).arg(gid);
    return QString::number(gid);
}

sockaddr_un socketAddress(const QByteArray &path)
{
    sockaddr_un address{};
    address.sun_family = AF_UNIX;
    std::memcpy(address.sun_path, path.constData(), std::size_t(path.size()));
    return address;
}

}  // namespace

bool ControlSocketFile::fail(const QString &message)
{
    error_ = QStringLiteral("control socket '%1': %2").arg(path_, message);
    if (descriptor_ >= 0) {
        ::close(descriptor_);
        descriptor_ = -1;
    }
    if (!createdDirectory_.isEmpty()) {
        ::rmdir(createdDirectory_.constData());
        createdDirectory_.clear();
    }
    return false;
}

bool ControlSocketFile::open(const ControlPlace &place)
{
    close();
    path_ = QFileInfo(place.path).absoluteFilePath();
    encodedPath_ = QFile::encodeName(path_);
    if (std::size_t(encodedPath_.size()) >= sizeof(sockaddr_un::sun_path))
        return fail(QStringLiteral("the path is longer than the %1 bytes a socket's path may have")
                        .arg(sizeof(sockaddr_un::sun_path) - 1));
    gid_t group = 0;
    const bool haveGroup = !place.group.isEmpty();
    if (haveGroup && !groupNamed(place.group, &group))
        return fail(QStringLiteral("no group '%1'").arg(place.group));
    return prepareDirectory(place, haveGroup, group) && clearPath() && listenAt(place, haveGroup, group);
}

bool ControlSocketFile::prepareDirectory(const ControlPlace &place, bool haveGroup, gid_t group)
{
    const QByteArray directory = QFile::encodeName(QFileInfo(path_).absolutePath());
    struct stat status
    {
    };
    if (::lstat(directory.constData(), &status) == 0) {
        // The personal directory is made by us and trusted as ours alone: someone else's, or one
        // that others may write to, could hand a client a socket that is not ours.
        if (place.personal
            && (!S_ISDIR(status.st_mode) || status.st_uid != ::geteuid() || (status.st_mode & (S_IWGRP | S_IWOTH))))
            return fail(QStringLiteral("its directory is not this user's own (mode 0700)"));
        return true;
    }
    if (errno != ENOENT)
        return fail(QStringLiteral("its directory: ") + systemError(errno));
    const mode_t mode = place.personal ? 0700 : 0750;
    if (::mkdir(directory.constData(), mode) != 0)
        return fail(QStringLiteral("cannot create its directory: ") + systemError(errno));
    createdDirectory_ = directory;
    // mkdir's mode passes through the umask; the group must be able to reach the socket.
    if (::chmod(directory.constData(), mode) != 0)
        return fail(QStringLiteral("cannot set its directory's mode: ") + systemError(errno));
    if (haveGroup && ::chown(directory.constData(), uid_t(-1), group) != 0)
        return fail(QStringLiteral("cannot give its directory to group '%1': %2").arg(place.group, systemError(errno)));
    return true;
}

bool ControlSocketFile::clearPath()
{
    struct stat status
    {
    };
    if (::lstat(encodedPath_.constData(), &status) != 0) {
        if (errno == ENOENT)
            return true;
        return fail(systemError(errno));
    }
    if (!S_ISSOCK(status.st_mode))
        return fail(QStringLiteral("exists and is not a socket; it is left as it is"));
    // A socket file stays behind when a server is killed. If nobody answers on it, it is stale.
    const int probe = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (probe < 0)
        return fail(systemError(errno));
    const sockaddr_un address = socketAddress(encodedPath_);
    const int connected = ::connect(probe, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int error = errno;
    ::close(probe);
    // EAGAIN: a listener whose queue is full, alive all the same.
    if (connected == 0 || error == EAGAIN)
        return fail(QStringLiteral("another server is listening on it"));
    if (error != ECONNREFUSED)
        return fail(QStringLiteral("cannot tell whether a server listens on it: ") + systemError(error));
    if (::unlink(encodedPath_.constData()) != 0 && errno != ENOENT)
        return fail(QStringLiteral("cannot remove the stale socket: ") + systemError(errno));
    return true;
}

bool ControlSocketFile::listenAt(const ControlPlace &place, bool haveGroup, gid_t group)
{
    descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0)
        return fail(systemError(errno));
    const sockaddr_un address = socketAddress(encodedPath_);
    // Owner only until the group is set: nobody else can connect in between.
    const mode_t previousMask = ::umask(0177);
    const int bound = ::bind(descriptor_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0)
        return fail(QStringLiteral("cannot bind: ") + systemError(bindError));
    struct stat status
    {
    };
    if (::lstat(encodedPath_.constData(), &status) != 0)
        return fail(systemError(errno));
    device_ = status.st_dev;
    inode_ = status.st_ino;
    // From here on the file is ours, and close() removes it.
    const auto failAndRemove = [this](const QString &message) {
        ::unlink(encodedPath_.constData());
        return fail(message);
    };
    // A file already of that group (the service's own group) needs no chown, which a service's
    // system call filter may refuse.
    if (haveGroup && status.st_gid != group && ::chown(encodedPath_.constData(), uid_t(-1), group) != 0)
        return failAndRemove(QStringLiteral("cannot give it to group '%1': %2").arg(place.group, systemError(errno)));
    mode_ = place.personal ? 0600 : 0660;
    if (::chmod(encodedPath_.constData(), mode_) != 0)
        return failAndRemove(QStringLiteral("cannot set its mode: ") + systemError(errno));
    if (::listen(descriptor_, SOMAXCONN) != 0)
        return failAndRemove(QStringLiteral("cannot listen: ") + systemError(errno));
    group_ = haveGroup ? group : status.st_gid;
    groupName_ = nameOfGroup(group_);
    return true;
}

void ControlSocketFile::close()
{
    if (descriptor_ < 0)
        return;
    ::close(descriptor_);
    descriptor_ = -1;
    // Another server may have taken the path over meanwhile; its socket stays.
    struct stat status
    {
    };
    if (::lstat(encodedPath_.constData(), &status) == 0 && S_ISSOCK(status.st_mode) && status.st_dev == device_
        && status.st_ino == inode_)
        ::unlink(encodedPath_.constData());
    if (!createdDirectory_.isEmpty()) {
        ::rmdir(createdDirectory_.constData());
        createdDirectory_.clear();
    }
}

}  // namespace quellmark
