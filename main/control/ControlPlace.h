// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include "ServerOptions.h"

namespace quellmark {

// Where the control socket goes, and how sure the user was about it.
struct ControlPlace
{
    QString path;  // the socket file; empty: no control socket
    QString group;  // the group its file is given (--control-group); empty: the process's own
    // Asked for with --control: if it cannot be opened, the server does not start. A default
    // place that cannot be used is only logged.
    bool required = false;
    // The default place, $XDG_RUNTIME_DIR/quellmark-server/control: its directory is the user's
    // alone (0700) and the socket file the user's alone (0600).
    bool personal = false;
};

// The place for a face: --control PATH wherever it is given (an empty PATH: none). Without it, a
// run without the window uses $XDG_RUNTIME_DIR/quellmark-server/control when runtimeDirectory (the
// value of XDG_RUNTIME_DIR) is an absolute path, and the window opens none.
ControlPlace controlPlace(const ServerOptions &options, bool headless, const QString &runtimeDirectory);

}  // namespace quellmark
