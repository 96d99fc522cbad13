// SPDX-License-Identifier: GPL-3.0-or-later
#include "HeadlessRun.h"

#include <QCoreApplication>

#include "ControlServer.h"
#include "LogFormat.h"
#include "LogOutput.h"
#include "Server.h"
#include "SignalEvents.h"
#include "SystemNotify.h"

namespace quellmark {

int runHeadless(const ServerOptions &options)
{
    // Caught before listening: a stop that comes as soon as the port is announced still ends
    // the run in order.
    SignalEvents signalEvents;
    if (!signalEvents.isActive())
        printLogLine(QStringLiteral("signals stay unhandled: ") + signalEvents.errorString());
    Server server(options);
    QObject::connect(&signalEvents, &SignalEvents::terminateRequested, &server, [](int signo) {
        printLogLine(signalName(signo) + QStringLiteral(": closing every connection and ending"));
        notifySystemd("STOPPING=1");
        QCoreApplication::exit(0);
    });
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, &server, [&server] {
        printLogLine(QStringLiteral("SIGHUP: reading the text files again"));
        notifySystemd("RELOADING=1");
        server.reloadTexts();
        notifySystemd("READY=1");
    });
    // One more face of the server, open before the players' port, so that it hears everything.
    ControlServer control(server.relay(), server.eventLog(), server.codePage());
    if (!control.open(options, true)) {
        writeLogLine(QByteArrayLiteral("quellmark-server: ") + control.startError().toUtf8());
        return HeadlessStartFailed;
    }
    if (!server.start()) {
        writeLogLine(
            logLineForStderr(LogLevel::Error, QStringLiteral("quellmark-server: ") + server.startError(), false));
        return HeadlessStartFailed;
    }
    // Under systemd (Type=notify) the start counts as done only now that players can connect.
    notifySystemd("READY=1");
    QCoreApplication::exec();
    return 0;
}

}  // namespace quellmark
