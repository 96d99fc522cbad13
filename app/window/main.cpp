// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-server-window: the server with the operator's window. quellmark-server starts it
// with its own arguments when there is a display.
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>

#include "Application.h"
#include "DisplayFailure.h"
#include "LogOutput.h"
#include "ServerOptions.h"
#include "SystemChecks.h"
#include "SystemSocket.h"
#include "WindowRun.h"

namespace {

QtMessageHandler previousHandler = nullptr;

// While the application object is built. Qt gives up with a fatal message, and then SIGABRT,
// when no platform plugin can open its display: a DISPLAY naming an X server that is gone, say.
// Instead the server runs on without the window, as it does when there is no display at all.
void handleDisplayFailure(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        previousHandler(type, context, message);
        return;
    }
    quellmark::runWithoutDisplay();
}

}  // namespace

int main(int argc, char *argv[])
{
    quellmark::ignoreBrokenPipes();
    const quellmark::ServerOptionsResult parsed =
        quellmark::parseServerOptions(quellmark::programArguments(argc, argv));
    if (parsed.action == quellmark::ServerOptionsResult::Action::Fail) {
        quellmark::writeLogLine(parsed.error.toUtf8());
        return parsed.exitCode;
    }
    if (parsed.action != quellmark::ServerOptionsResult::Action::Run) {
        std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
        return parsed.exitCode;
    }
    if (parsed.options->headless) {
        quellmark::writeLogLine("quellmark-server: --headless: run quellmark-server, not the window program");
        return 2;
    }
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    quellmark::prepareForDisplayFailure(argc, argv);
    previousHandler = qInstallMessageHandler(handleDisplayFailure);
    quellmark::Application application(argc, argv);
    qInstallMessageHandler(previousHandler);
    // The desktop entry's name, not this program's, so that Wayland matches the window with it.
    QGuiApplication::setDesktopFileName(QStringLiteral("quellmark-server"));
    quellmark::raiseDescriptorLimit();
    return quellmark::runServer(*parsed.options);
}
