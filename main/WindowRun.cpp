// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowRun.h"

#include <QApplication>

#include <memory>

#include "ControlServer.h"
#include "ErrorBox.h"
#include "LogOutput.h"
#include "Server.h"
#include "SignalEvents.h"
#include "TFMain.h"

namespace quellmark {

int runServer(const ServerOptions &options)
{
    SignalEvents signalEvents;
    Server server(options);
    auto window = std::make_unique<TFMain>(server);
    // A script may drive the server the operator watches, when --control asks for it.
    ControlServer control(server.relay(), server.eventLog(), server.codePage());
    if (!control.open(options, false)) {
        window.reset();
        showErrorBox(nullptr, control.startError());
        return 0;
    }
    if (!server.start()) {
        // The window never appears: the error box alone tells the operator.
        window.reset();
        showErrorBox(nullptr, server.startError());
        return 0;
    }
    // Ends the loop as closing the window does; the server then closes every connection
    // without any disconnect handling, as it goes.
    QObject::connect(&signalEvents, &SignalEvents::terminateRequested, window.get(), [](int signo) {
        printLogLine(signalName(signo) + QStringLiteral(": closing every connection and ending"));
        QApplication::exit(0);
    });
    // The texts live in the window's memos, where the operator may have changed them: a reload
    // from files would undo that, so a hangup changes nothing here.
    QObject::connect(&signalEvents, &SignalEvents::reloadRequested, window.get(),
                     [] { printLogLine(QStringLiteral("SIGHUP: ignored; the window holds the texts")); });
    window->show();
    QApplication::exec();
    return 0;
}

}  // namespace quellmark
