// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <QString>

#include <utility>

#include "ConsoleDumpMonitor.h"
#include "Server.h"
#include "ServerOptions.h"
#include "TFMain.h"
#include "TeamRelay.h"

// The designed defaults, with the port (0: the system picks one) and dump folder a test needs.
inline quellmark::ServerOptions testOptions(const QString &dumpFolder, quint16 port = 0)
{
    quellmark::ServerOptions options = quellmark::ServerOptions::defaults();
    options.port = port;
    options.dumpDirectory = dumpFolder;
    return options;
}

// Holds the server for WindowUnderTest, so that it is built before the window and ends after it.
struct HeldServer
{
    explicit HeldServer(quellmark::ServerOptions options)
        : heldServer(std::move(options), quellmark::Server::Face::Window)
    { }
    quellmark::Server heldServer;
};

// The window as the window run builds it: a server from the options, the window onto it, and
// then start(), which starts the server.
class WindowUnderTest : private HeldServer, public TFMain
{
public:
    explicit WindowUnderTest(quellmark::ServerOptions options)
        : HeldServer(std::move(options))
        , TFMain(heldServer)
    { }
    bool start() { return heldServer.start(); }
};
