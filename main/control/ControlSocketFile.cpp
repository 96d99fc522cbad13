// SPDX-License-Identifier: GPL-3.0-or-later
#include "ControlSocketFile.h"

#include <QDir>
#include <QFile>
#include <QFileInfo>

#include <cerrno>
#include <cstring>
#include <fcntl.h>
#include <grp.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <sys/un.h>
#include <unistd.h>

#include <algorithm>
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

// Whether the process may give a file it owns to that group: root may give it to any, others to
// their own groups only.
bool mayGiveToGroup(gid_t group)
{
    if (::geteuid() == 0 || ::getegid() == group)
        return true;
    const int count = ::getgroups(0, nullptr);
    std::vector<gid_t> groups(std::size_t(std::max(count, 0)));
    if (count <= 0 || ::getgroups(count, groups.data()) != count)
        return false;
    return std::find(groups.begin(), groups.end(), group) != groups.end();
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

QString ControlSocketFile::configurationProblem(const ControlPlace &place)
{
    if (place.path.isEmpty())
        return QString();
    const QString path = QFileInfo(place.path).absoluteFilePath();
    if (std::size_t(QFile::encodeName(path).size()) >= sizeof(sockaddr_un::sun_path))
        return QStringLiteral("the path is longer than the %1 bytes a socket's path may have")
            .arg(sizeof(sockaddr_un::sun_path) - 1);
    if (!place.group.isEmpty()) {
        gid_t group = 0;
        if (!groupNamed(place.group, &group))
            return QStringLiteral("no group '%1'").arg(place.group);
        if (!mayGiveToGroup(group))
            return QStringLiteral("the server's user is not a member of group '%1', so it cannot give the socket "
                                  "to it (SupplementaryGroups= in a unit)")
                .arg(place.group);
    }
    struct stat status
    {
    };
    if (::lstat(QFile::encodeName(path).constData(), &status) == 0 && !S_ISSOCK(status.st_mode))
        return QStringLiteral("exists and is not a socket; it is left as it is");
    const QString directory = QFileInfo(path).absolutePath();
    if (::lstat(QFile::encodeName(directory).constData(), &status) == 0)
        return S_ISDIR(status.st_mode) ? QString()
                                       : QStringLiteral("its directory %1 is not a directory").arg(directory);
    if (errno != ENOENT)
        return QStringLiteral("its directory: ") + systemError(errno);
    // One level is made, not more.
    const QString parent = QFileInfo(directory).absolutePath();
    if (::stat(QFile::encodeName(parent).constData(), &status) != 0)
        return QStringLiteral("cannot create its directory: %1: %2").arg(parent, systemError(errno));
    if (!S_ISDIR(status.st_mode))
        return QStringLiteral("cannot create its directory: %1 is not a directory").arg(parent);
    return QString();
}

bool ControlSocketFile::open(const ControlPlace &place)
{
    close();
    path_ = QFileInfo(place.path).absoluteFilePath();
    encodedPath_ = QFile::encodeName(path_);
    configurationFailed_ = false;
    if (const QString problem = configurationProblem(place); !problem.isEmpty()) {
        configurationFailed_ = true;
        return fail(problem);
    }
    gid_t group = 0;
    const bool haveGroup = !place.group.isEmpty() && groupNamed(place.group, &group);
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
    // Mode and group through the directory itself, not its name, which someone who may write
    // the parent could point elsewhere meanwhile. mkdir's mode passed through the umask; the
    // group must be able to reach the socket.
    const int fd = ::open(directory.constData(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC);
    if (fd < 0)
        return fail(QStringLiteral("cannot open its directory: ") + systemError(errno));
    const bool ours = ::fstat(fd, &status) == 0 && status.st_uid == ::geteuid();
    const bool moded = ours && ::fchmod(fd, mode) == 0;
    const int modeError = errno;
    const bool grouped = moded && (!haveGroup || ::fchown(fd, uid_t(-1), group) == 0);
    const int groupError = errno;
    ::close(fd);
    if (!ours)
        return fail(QStringLiteral("its directory was replaced while it was made"));
    if (!moded)
        return fail(QStringLiteral("cannot set its directory's mode: ") + systemError(modeError));
    if (!grouped)
        return fail(
            QStringLiteral("cannot give its directory to group '%1': %2").arg(place.group, systemError(groupError)));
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

// The file gets its mode and group without a chown or chmod by its name in a directory others
// may write to, where the name could be swapped for a link to another file between the bind
// and the call. The mode comes with the bind itself (the socket's own mode and the umask). A
// group other than the one the file gets anyway is given inside a private directory of the
// server's, from which the finished file is renamed into place.
bool ControlSocketFile::listenAt(const ControlPlace &place, bool haveGroup, gid_t group)
{
    descriptor_ = ::socket(AF_UNIX, SOCK_STREAM | SOCK_NONBLOCK | SOCK_CLOEXEC, 0);
    if (descriptor_ < 0)
        return fail(systemError(errno));
    mode_ = place.personal ? 0600 : 0660;
    const QByteArray directory = QFile::encodeName(QFileInfo(path_).absolutePath());
    struct stat status
    {
    };
    if (::stat(directory.constData(), &status) != 0)
        return fail(QStringLiteral("its directory: ") + systemError(errno));
    // A new file takes the directory's group when it has the set-group-ID bit, else the process's.
    const gid_t groupAtBind = (status.st_mode & S_ISGID) ? status.st_gid : ::getegid();
    const bool regroup = haveGroup && group != groupAtBind;
    if (!(regroup ? bindPrivately(directory, group) : bindInPlace()))
        return false;
    if (::lstat(encodedPath_.constData(), &status) != 0)
        return fail(systemError(errno));
    device_ = status.st_dev;
    inode_ = status.st_ino;
    // From here on the file is ours, and close() removes it.
    const auto failAndRemove = [this](const QString &message) {
        ::unlink(encodedPath_.constData());
        return fail(message);
    };
    if ((status.st_mode & 07777) != mode_)
        return failAndRemove(QStringLiteral("cannot set its mode"));
    if (haveGroup && status.st_gid != group)
        return failAndRemove(QStringLiteral("cannot give it to group '%1'").arg(place.group));
    if (::listen(descriptor_, SOMAXCONN) != 0)
        return failAndRemove(QStringLiteral("cannot listen: ") + systemError(errno));
    group_ = status.st_gid;
    groupName_ = nameOfGroup(group_);
    return true;
}

bool ControlSocketFile::bindInPlace()
{
    // The file takes the socket's own mode less the umask: both say mode_, so that nobody else
    // can connect at any moment.
    ::fchmod(descriptor_, mode_);
    const sockaddr_un address = socketAddress(encodedPath_);
    const mode_t previousMask = ::umask(0777 & ~mode_);
    const int bound = ::bind(descriptor_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previousMask);
    return bound == 0 || fail(QStringLiteral("cannot bind: ") + systemError(bindError));
}

bool ControlSocketFile::bindPrivately(const QByteArray &directory, gid_t group)
{
    QByteArray privateDirectory = directory + "/.control-XXXXXX";
    if (::mkdtemp(privateDirectory.data()) == nullptr)
        return fail(QStringLiteral("cannot create a private directory beside it: ") + systemError(errno));
    const QByteArray privatePath = privateDirectory + "/socket";
    const auto failAndClean = [&](const QString &message) {
        ::unlink(privatePath.constData());
        ::rmdir(privateDirectory.constData());
        return fail(message);
    };
    if (std::size_t(privatePath.size()) >= sizeof(sockaddr_un::sun_path))
        return failAndClean(QStringLiteral("its directory's path is too long to give the socket to a group; at most "
                                           "%1 bytes")
                                .arg(sizeof(sockaddr_un::sun_path) - 1 - (privatePath.size() - directory.size())));
    const sockaddr_un address = socketAddress(privatePath);
    const mode_t previousMask = ::umask(0177);
    const int bound = ::bind(descriptor_, reinterpret_cast<const sockaddr *>(&address), sizeof address);
    const int bindError = errno;
    ::umask(previousMask);
    if (bound != 0)
        return failAndClean(QStringLiteral("cannot bind: ") + systemError(bindError));
    // Only the server may write its private directory: these names point nowhere else.
    if (::chown(privatePath.constData(), uid_t(-1), group) != 0)
        return failAndClean(QStringLiteral("cannot give it to the group: ") + systemError(errno));
    if (::chmod(privatePath.constData(), mode_) != 0)
        return failAndClean(QStringLiteral("cannot set its mode: ") + systemError(errno));
    if (::rename(privatePath.constData(), encodedPath_.constData()) != 0)
        return failAndClean(QStringLiteral("cannot move it into place: ") + systemError(errno));
    ::rmdir(privateDirectory.constData());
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
