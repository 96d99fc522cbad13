#include "HeadlessMain.h"

#include <QCoreApplication>

#include <cstdio>

#include "HeadlessServer.h"
#include "ServiceLog.h"
#include "SignalEvents.h"

namespace quellmark {

int runHeadless(const ServerOptions &options)
{
    // Caught before listening: a stop that comes as soon as the port is announced still ends
    // the run in order.
    SignalEvents signalEvents;
    if (!signalEvents.isActive())
        printLogLine(QStringLiteral("signals stay unhandled: ") + signalEvents.errorString());
    HeadlessServer server(options);
    if (!server.start()) {
        std::fprintf(stderr, "quellmark-server: %s\n", qPrintable(server.startError()));
        return HeadlessStartFailed;
    }
    QObject::connect(&signalEvents, &SignalEvents::terminateRequested, &server, [](int signo) {
        printLogLine(signalName(signo) + QStringLiteral(": closing every connection and ending"));
        QCoreApplication::exit(0);
    });
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, &server, [&server] {
        printLogLine(QStringLiteral("SIGHUP: reading the text files again"));
        server.reloadTexts();
    });
    QCoreApplication::exec();
    return 0;
}

}  // namespace quellmark
