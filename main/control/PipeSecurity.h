// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <vector>

#include <windows.h>

#include "ControlPeer.h"

namespace quellmark {

// Windows: who may use the control pipe. Its access list admits the user who started the server
// and the Administrators, nobody else (not even SYSTEM or other users of this machine); and each
// client is identified again when it connects, by its own token, as the Unix side checks the
// socket's credentials: a handle someone else opened and passed on proves nothing.
class PipeSecurity
{
public:
    PipeSecurity();
    PipeSecurity(const PipeSecurity &) = delete;
    PipeSecurity &operator=(const PipeSecurity &) = delete;

    // False when the server's own user could not be told; error() says why.
    bool isValid() const { return error_.isEmpty(); }
    QString error() const { return error_; }

    // The pipe's security attributes: owned by the server's user, with the access list above.
    SECURITY_ATTRIBUTES *attributes() { return &attributes_; }
    // "PC\alice and BUILTIN\Administrators", for the log.
    QString admitted() const;

    // The client of a connected pipe instance: its process, its user, and whether it may operate
    // the server (the server's user, or a member of the Administrators whose token has that group
    // enabled, that is an elevated one).
    ControlPeer identify(HANDLE pipe) const;

private:
    std::vector<unsigned char> user_;  // the server's user's SID
    std::vector<unsigned char> administrators_;  // BUILTIN\Administrators
    std::vector<unsigned char> acl_;
    SECURITY_DESCRIPTOR descriptor_{};
    SECURITY_ATTRIBUTES attributes_{};
    QString error_;
};

// The system's words for a GetLastError number, with the number: "Access is denied (5)".
QString systemError(DWORD number);

}  // namespace quellmark
