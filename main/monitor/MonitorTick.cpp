// Every tick the monitor looks for the game's console dumps and announces the game host found
// in them, as if the operator had typed it and pressed "Set Gamehost".
#include "TFMain.h"

#include "WireText.h"
#include "monitor/DumpFolder.h"
#include "monitor/DumpScan.h"

using namespace quellmark;

void TFMain::TMonitorTimer()
{
    ScanConsoleDumps();
}

void TFMain::ScanConsoleDumps()
{
    const HostSearch search = scanConsoleDumps(*dumps_);
    if (!search.found)
        return;
    ENewGameServer->setText(fromWire(search.host));
    BSetGamehostClick();
}

bool TFMain::PurgeConsoleDumps()
{
    return dumps_->purge();
}
