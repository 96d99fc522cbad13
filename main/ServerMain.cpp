#include "ServerMain.h"

#include <QApplication>

#include <cstdio>
#include <memory>

#include "ErrorBox.h"
#include "EventLogLine.h"
#include "EventLogPrinter.h"
#include "ServiceLog.h"
#include "SignalEvents.h"
#include "TFMain.h"

namespace quellmark {

namespace {

// The window starts listening while it is built, before anything outside can listen to its
// relay: the log's first line is written here, as the relay wrote it.
void logListening(const TFMain &window)
{
    RelayEvent listening;
    listening.kind = RelayEvent::Kind::Listening;
    listening.port = window.serverPort();
    const QByteArray line = eventLogLine(listening, window.codePage()).toUtf8();
    std::fprintf(stderr, "%s\n", line.constData());
}

}  // namespace

int runServer(const ServerOptions &options)
{
    SignalEvents signalEvents;
    auto window = std::make_unique<TFMain>(options);
    if (!window->startError().isEmpty()) {
        const QString error = window->startError();
        window.reset();
        showErrorBox(nullptr, error);
        return 0;
    }
    logListening(*window);
    EventLogPrinter printer(window->relay(), window->codePage());
    // Ends the loop as closing the window does; the window then closes every connection
    // without any disconnect handling, as it goes.
    QObject::connect(&signalEvents, &SignalEvents::terminateRequested, window.get(), [](int signo) {
        printLogLine(signalName(signo) + QStringLiteral(": closing every connection and ending"));
        QApplication::exit(0);
    });
    // The texts live in the window's memos, where the operator may have changed them: a reload
    // from files would undo that, so a hangup changes nothing here.
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, window.get(), [] {
        printLogLine(QStringLiteral("SIGHUP: ignored; the window holds the texts"));
    });
    window->show();
    QApplication::exec();
    return 0;
}

int runServer(quint16 port)
{
    ServerOptions options = ServerOptions::defaults();
    options.port = port;
    return runServer(options);
}

}  // namespace quellmark
