#include "monitor/DumpScan.h"

#include <filesystem>
#include <optional>

namespace quellmark {

namespace {

// A game client that writes dumps faster than they are deleted must not hold the server in one
// scan; the next scan picks up what is left.
constexpr int MaxScanPasses = 1000;

}  // namespace

HostSearch scanConsoleDumps(DumpFolder &folder)
{
    HostSearch result;
    for (int pass = 0; pass < MaxScanPasses; ++pass) {
        const std::optional<std::filesystem::path> dump = folder.firstDump();
        if (!dump)
            break;
        scanDumpFile(*dump, result);
        if (!folder.purge())
            break;
    }
    return result;
}

}  // namespace quellmark
