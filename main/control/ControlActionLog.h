// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <functional>
#include <utility>

#include "ControlPeer.h"

namespace quellmark {

// Writes the log line of an action the control socket was asked for, with who asked:
// "control socket (WHO): WHAT".
class ControlActionLog
{
public:
    using LogLine = std::function<void(const QString &text)>;

    explicit ControlActionLog(LogLine logLine)
        : logLine_(std::move(logLine))
    { }

    void operator()(const ControlPeer &caller, const QString &what) const
    {
        logLine_(QStringLiteral("control socket (%1): %2").arg(caller.describe(), what));
    }

private:
    LogLine logLine_;
};

}  // namespace quellmark
