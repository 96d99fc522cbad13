// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QByteArray>
#include <QString>

#include <sys/types.h>

#include "ControlPlace.h"

namespace quellmark {

// The control socket's file: a Unix domain stream socket listening at a path, opened with care
// and removed again. Opening it
// - creates its directory if it is missing (one level: 0700 for the personal default, 0750
//   otherwise, given the socket's group);
// - takes over a stale socket file that nobody listens on any more, but never a socket another
//   server listens on, nor a path that is anything but a socket (a file, a link, a directory);
// - gives the file mode 0660 (0600 for the personal default) and the group asked for, without a
//   chown or chmod by a name someone else could swap meanwhile.
// Closing removes the file only while it is still the one this object made, and the directory
// only if this object created it and it is empty.
class ControlSocketFile
{
public:
    ControlSocketFile() = default;
    ~ControlSocketFile() { close(); }
    ControlSocketFile(const ControlSocketFile &) = delete;
    ControlSocketFile &operator=(const ControlSocketFile &) = delete;

    // Listens at place.path, non-blocking. False with the reason in error().
    bool open(const ControlPlace &place);
    // What in the place asked for can never work, whatever else happens on the machine: a path
    // too long, no such group or one the server cannot give files to, a path that is no socket,
    // a directory that cannot be made. Empty when there is none (another server listening on
    // the path is no such problem: it may go).
    static QString configurationProblem(const ControlPlace &place);
    void close();

    bool isOpen() const { return descriptor_ >= 0; }
    int descriptor() const { return descriptor_; }
    QString path() const { return path_; }
    gid_t group() const { return group_; }
    // The group as people name it, "quellmark (998)", looked up when the socket is opened.
    QString groupName() const { return groupName_; }
    mode_t mode() const { return mode_; }
    QString error() const { return error_; }
    // After open() failed: whether for a configurationProblem.
    bool failedByConfiguration() const { return configurationFailed_; }

private:
    bool fail(const QString &message);
    bool prepareDirectory(const ControlPlace &place, bool haveGroup, gid_t group);
    bool clearPath();
    bool listenAt(const ControlPlace &place, bool haveGroup, gid_t group);
    bool bindInPlace();
    bool bindPrivately(const QByteArray &directory, gid_t group);

    int descriptor_ = -1;
    QString path_;
    QByteArray encodedPath_;
    QByteArray createdDirectory_;  // the directory this object made, to remove at the end
    dev_t device_ = 0;  // the file this object made, told apart from any later one
    ino_t inode_ = 0;
    gid_t group_ = 0;
    mode_t mode_ = 0;
    QString groupName_;
    QString error_;
    bool configurationFailed_ = false;
};

}  // namespace quellmark
