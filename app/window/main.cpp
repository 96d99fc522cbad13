// quellmark-server-window: the server with the operator's window. quellmark-server starts it
// with its own arguments when there is a display.
#include <QGuiApplication>
#include <QStringList>

#include <cstdio>


#include "Application.h"
#include "WindowRun.h"
#include "ServerOptions.h"
#include "LogOutput.h"
#include "SystemSocket.h"

int main(int argc, char *argv[])
{
    QStringList argumentList;
    for (int i = 0; i < argc; ++i)
        argumentList << QString::fromLocal8Bit(argv[i]);
    const quellmark::ServerOptionsResult parsed = quellmark::parseServerOptions(argumentList);
    if (parsed.action == quellmark::ServerOptionsResult::Action::Fail) {
        quellmark::writeLogLine(parsed.error.toLocal8Bit());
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
    quellmark::Application application(argc, argv);
    // The desktop entry's name, not this program's, so that Wayland matches the window with it.
    QGuiApplication::setDesktopFileName(QStringLiteral("quellmark-server"));
    quellmark::raiseDescriptorLimit();
    return quellmark::runServer(*parsed.options);
}
