// SPDX-License-Identifier: GPL-3.0-or-later
#include "ReaderRun.h"

#include <cstdio>

#include "PlayerPool.h"

namespace quellmark::load {

// Connects a pool of readers, then pumps it until options.seconds have passed while the callback
// counts the frames. The reading time runs from the return of connectAll, so slow connecting does
// not shorten it.
int runReaders(const LoadOptions &options)
{
    int64_t frames = 0;
    auto pool = makeLoopbackPool(options.host, options.port, options.players,
                                 [&](int, char, std::string_view, int64_t) { ++frames; });
    if (!pool)
        return 3;
    pool->connectAll(options.connectWindow, nowNs() + secondsToNs(options.phaseTimeout));
    std::printf("readers=%d\nreaders_greeted=%d\n", options.players, pool->greeted());
    // Output to a pipe is buffered: without the flush the greeted count would show only after the
    // reading.
    std::fflush(stdout);
    const int64_t end = nowNs() + secondsToNs(options.seconds);
    while (nowNs() < end)
        pool->pump(end);
    std::printf("readers_failed=%d\nreaders_dropped=%d\nreaders_frames=%lld\n", pool->failed(), pool->dropped(),
                static_cast<long long>(frames));
    std::fflush(stdout);
    return pool->greeted() == options.players && pool->dropped() == 0 ? 0 : 1;
}

}  // namespace quellmark::load
