#pragma once

#include "monitor/DumpFolder.h"
#include "monitor/DumpReader.h"

namespace quellmark {

// One scan of the folder for console dumps: reads the first dump, then deletes every dump; if
// that succeeded it looks again, so that a dump written in the meantime is read in the same
// scan. Returns the game host from the last accept line read, if any.
HostSearch scanConsoleDumps(DumpFolder &folder);

}  // namespace quellmark
