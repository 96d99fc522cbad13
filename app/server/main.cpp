// SPDX-License-Identifier: GPL-3.0-or-later
// quellmark-server: the players' relay on TCP port 27030, with the operator's window or without.
//
// This program needs Qt Core only. It reads the command line; without the window (--headless,
// or no display at all) it runs the server itself, so that a service loads neither Qt's GUI
// libraries nor a platform plugin. For the window it hands over to the window program, which
// takes the same arguments (WindowProgram.h).
#include <QStringList>

#include <cstdio>
#include <vector>

#include "HeadlessApplication.h"
#include "HeadlessRun.h"
#include "LogOutput.h"
#include "ServerOptions.h"
#include "SystemChecks.h"
#include "SystemSocket.h"
#include "WindowProgram.h"

int main(int argc, char *argv[])
{
    quellmark::ignoreBrokenPipes();
    const std::vector<char *> arguments(argv, argv + argc + 1);  // as given, for the window program
    const quellmark::ServerOptionsResult parsed =
        quellmark::parseServerOptions(quellmark::programArguments(argc, argv));
    switch (parsed.action) {
    case quellmark::ServerOptionsResult::Action::Fail:
        quellmark::writeLogLine(parsed.error.toUtf8());
        return parsed.exitCode;
    case quellmark::ServerOptionsResult::Action::ShowHelp:
    case quellmark::ServerOptionsResult::Action::ShowVersion:
        std::fputs(parsed.output.toLocal8Bit().constData(), stdout);
        return parsed.exitCode;
    case quellmark::ServerOptionsResult::Action::Run:
        break;
    }
    const quellmark::ServerOptions &options = *parsed.options;
    const bool headless = options.headless || !quellmark::displayAvailable();
    if (!options.headless && headless)
        quellmark::writeLogLine("quellmark-server: no display (neither DISPLAY nor WAYLAND_DISPLAY is set): "
                                "running without the window");

    // Qt's own event dispatcher rather than GLib's: GLib walks a list of every watched socket
    // whenever one is added or removed, which a thousand players turn into a crawl.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    quellmark::HeadlessApplication application(argc, argv);
    if (!headless)
        return quellmark::execWindowProgram(arguments.data());
    quellmark::raiseDescriptorLimit();
    return quellmark::runHeadless(options);
}
