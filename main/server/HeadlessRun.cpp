#include "HeadlessRun.h"

#include <QCoreApplication>

#include "ControlServer.h"
#include "LogOutput.h"
#include "Server.h"
#include "SignalEvents.h"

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
        QCoreApplication::exit(0);
    });
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, &server, [&server] {
        printLogLine(QStringLiteral("SIGHUP: reading the text files again"));
        server.reloadTexts();
    });
    // One more face of the server, open before the players' port, so that it hears everything.
    ControlServer control(server.relay(), server.eventLog(), server.codePage());
    if (!control.open(options, true)) {
        writeLogLine(QByteArrayLiteral("quellmark-server: ") + control.startError().toUtf8());
        return HeadlessStartFailed;
    }
    if (!server.start()) {
        writeLogLine(QByteArrayLiteral("quellmark-server: ") + server.startError().toUtf8());
        return HeadlessStartFailed;
    }
    QCoreApplication::exec();
    return 0;
}

}  // namespace quellmark
