// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QObject>
#include <QString>

#include <memory>

#include "ControlChannel.h"
#include "ControlPeer.h"
#include "ControlPlace.h"
#include "ServerOptions.h"

namespace quellmark {

// Where control clients come in, one implementation per system: a Unix domain socket in the file
// system (SocketControlListener), or on Windows a named pipe whose access list admits the
// server's user and the Administrators alone (PipeControlListener). Each client is told apart by
// what the system vouches for (its user, its process), never by what it claims.
class ControlListener : public QObject
{
    Q_OBJECT
public:
    // The system's listener.
    static std::unique_ptr<ControlListener> create();

    using QObject::QObject;

    // Where the options put the control channel on this face, by the system's rules (see
    // controlPlace for Unix; on Windows the pipe \\.\pipe\quellmark-server-control without the
    // window).
    virtual ControlPlace placeFor(const ServerOptions &options, bool headless) const = 0;

    // Listens at place.path. False with the reason in error(): "control socket 'PATH': ...".
    virtual bool open(const ControlPlace &place) = 0;
    // What in the place asked for can never work, whatever else happens on the machine (a
    // configuration error, not a passing one such as another server on it); empty when nothing.
    virtual QString configurationProblem(const ControlPlace &place) const = 0;
    // After open() failed: whether it failed for such a problem.
    virtual bool failedByConfiguration() const = 0;
    virtual void close() = 0;
    virtual bool isOpen() const = 0;
    virtual QString path() const = 0;
    virtual QString error() const = 0;
    // Who may connect, for the log's first lines: "mode 0660, group quellmark (998)".
    virtual QString access() const = 0;

    // One client that has connected.
    struct Client
    {
        std::unique_ptr<ControlChannel> channel;  // empty: none waits
        ControlPeer peer;
    };
    // Takes a client that waits, or returns one without a channel. Called after pending().
    virtual Client accept() = 0;
    // Who the system's rules let operate the server, for the line a client they refuse is sent
    // (UTF-8), and why that client was refused, for the log.
    virtual std::string whoMayOperate() const = 0;
    virtual QString refusalReason() const = 0;

signals:
    // Clients wait to be accepted.
    void pending();
};

}  // namespace quellmark
