#pragma once

#include "ConsoleDumpScan.h"
#include "DumpFolder.h"
#include "DumpReader.h"

namespace quellmark {

// One whole scan of the folder for console dumps with no deadline: one walk, the first dump
// read, then every dump found deleted, stopping at one that cannot be deleted. Returns the game
// host from the last accept line of that first dump, if any, and the dump's name. The window's
// ticks use ConsoleDumpScan, which spreads the same work over ticks.
HostSearch scanConsoleDumps(DumpFolder &folder);

}  // namespace quellmark
