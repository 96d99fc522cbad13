// quellmark-server: the operator's window and the players' relay on TCP port 27030.
#include "Application.h"
#include "ServerMain.h"
#include "TFMain.h"
#include "relay/SystemSocket.h"

int main(int argc, char *argv[])
{
    quellmark::Application application(argc, argv);
    quellmark::raiseDescriptorLimit();
    return quellmark::runServer(TFMain::DefaultPort);
}
