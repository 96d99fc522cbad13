/*
 * Does a whole scan in one tick by passing the latest possible deadline.
 */
#include "DumpScan.h"

#include <chrono>

namespace quellmark {

HostSearch scanConsoleDumps(DumpFolder &folder)
{
    ConsoleDumpScan scan(folder);
    return scan.tick(std::chrono::steady_clock::time_point::max());
}

}  // namespace quellmark
