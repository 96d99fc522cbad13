// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-server-window: the server with the operator's window. quellmark-server starts it
// with its own arguments when there is a display.
#include <QGuiApplication>
#include <QStringList>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include <unistd.h>

#include "Application.h"
#include "LogOutput.h"
#include "ServerOptions.h"
#include "SystemSocket.h"
#include "WindowRun.h"

namespace {

// quellmark-server's path, handed over by it (WindowProgram.cpp), and this program's arguments:
// what runs the server without the window when the display cannot be opened.
std::string headlessProgram;
std::vector<char *> headlessArguments;
QtMessageHandler previousHandler = nullptr;

// While the application object is built. Qt gives up with a fatal message, and then SIGABRT,
// when no platform plugin can open its display: a DISPLAY naming an X server that is gone, say.
// Instead the server runs on without the window, as it does when there is no display at all:
// quellmark-server takes this process over again, with --headless.
void handleDisplayFailure(QtMsgType type, const QMessageLogContext &context, const QString &message)
{
    if (type != QtFatalMsg) {
        previousHandler(type, context, message);
        return;
    }
    std::fprintf(stderr, "quellmark-server: the window cannot open its display: running without the window\n");
    std::fflush(stderr);
    if (!headlessProgram.empty()) {
        ::execv(headlessProgram.c_str(), headlessArguments.data());
        std::fprintf(stderr, "quellmark-server: cannot start %s: %s\n", headlessProgram.c_str(), std::strerror(errno));
    } else {
        std::fprintf(stderr, "quellmark-server: start quellmark-server, not the window program, or use --headless\n");
    }
    std::_Exit(1);
}

}  // namespace

int main(int argc, char *argv[])
{
    quellmark::ignoreBrokenPipes();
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
    // Read once and removed, so that nothing this program starts inherits it.
    if (const char *program = std::getenv("QUELLMARK_SERVER_PROGRAM")) {
        headlessProgram = program;
        ::unsetenv("QUELLMARK_SERVER_PROGRAM");
    }
    headlessArguments.assign(argv, argv + argc);
    headlessArguments.insert(headlessArguments.begin() + (argc > 0 ? 1 : 0), const_cast<char *>("--headless"));
    headlessArguments.push_back(nullptr);
    previousHandler = qInstallMessageHandler(handleDisplayFailure);
    quellmark::Application application(argc, argv);
    qInstallMessageHandler(previousHandler);
    // The desktop entry's name, not this program's, so that Wayland matches the window with it.
    QGuiApplication::setDesktopFileName(QStringLiteral("quellmark-server"));
    quellmark::raiseDescriptorLimit();
    return quellmark::runServer(*parsed.options);
}
