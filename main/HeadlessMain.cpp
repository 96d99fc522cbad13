#include "HeadlessMain.h"

#include <QCoreApplication>

#include <cstdio>

#include "HeadlessServer.h"
#include "ServiceLog.h"
#include "SignalEvents.h"
#include "server/SystemNotify.h"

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
    // Under systemd (Type=notify) the start counts as done only now that players can connect.
    notifySystemd("READY=1");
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
    QCoreApplication::exec();
    return 0;
}

}  // namespace quellmark
