// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessRun.h"

#include <QCoreApplication>

#include "LogFormat.h"
#include "LogOutput.h"
#include "Server.h"

namespace quellmark {

// Starts the server and then blocks in Qt's event loop; a failed start never enters it.
int runHeadless(const ServerOptions &options)
{
    Server server(options, Server::Face::Headless);
    if (!server.start()) {
        writeLogLine(plainLineForStderr(LogLevel::Error, QStringLiteral("quellmark-server: ") + server.startError()));
        return server.startFailedOnConfiguration() ? HeadlessConfigurationError : HeadlessStartFailed;
    }
    // The loop's own exit code is dropped: after a good start the result is 0.
    QCoreApplication::exec();
    return 0;
}

}  // namespace quellmark
