// quellmark-server: the operator's window and the players' relay on TCP port 27030.
#include "Application.h"
#include "ServerMain.h"
#include "TFMain.h"
#include "relay/SystemSocket.h"

int main(int argc, char *argv[])
{
    // Qt's own event dispatcher rather than GLib's: GLib walks a list of every watched socket
    // whenever one is added or removed, which a thousand players turn into a crawl.
    if (!qEnvironmentVariableIsSet("QT_NO_GLIB"))
        qputenv("QT_NO_GLIB", "1");
    quellmark::Application application(argc, argv);
    quellmark::raiseDescriptorLimit();
    return quellmark::runServer(TFMain::DefaultPort);
}
