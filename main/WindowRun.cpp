// SPDX-License-Identifier: GPL-3.0-or-later
#include "WindowRun.h"

#include <QApplication>

#include <memory>

#include "ErrorBox.h"
#include "Server.h"
#include "TFMain.h"

namespace quellmark {

int runServer(const ServerOptions &options)
{
    Server server(options, Server::Face::Window);
    auto window = std::make_unique<TFMain>(server);
    if (!server.start()) {
        // The window never appears: the error box alone tells the operator.
        window.reset();
        showErrorBox(nullptr, server.startError());
        return 0;
    }
    window->show();
    QApplication::exec();
    return 0;
}

}  // namespace quellmark
