// SPDX-License-Identifier: GPL-3.0-or-later
#include "LatencyHistogram.h"

#include <algorithm>
#include <cmath>

namespace quellmark::load {

int LatencyHistogram::bucketOf(uint64_t ns)
{
    if (ns < 128)
        return static_cast<int>(ns);
    const int msb = 63 - __builtin_clzll(ns);
    const int shift = msb - 6;
    // 1000 has msb 9 and shift 3, so it lands in bucket 128 + 128 + 61 = 317; middleOf(317) gives
    // 1000 + 4 = 1004.
    return 128 + (shift - 1) * 64 + static_cast<int>((ns >> shift) & 63);
}

uint64_t LatencyHistogram::middleOf(int bucket)
{
    if (bucket < 128)
        return static_cast<uint64_t>(bucket);
    const int shift = (bucket - 128) / 64 + 1;
    const uint64_t low = static_cast<uint64_t>(64 + (bucket - 128) % 64) << shift;
    return low + (uint64_t(1) << shift) / 2;
}

void LatencyHistogram::add(uint64_t ns)
{
    ++counts_[static_cast<std::size_t>(bucketOf(ns))];
    ++count_;
    max_ = std::max(max_, ns);
}

uint64_t LatencyHistogram::quantile(double q) const
{
    if (count_ == 0)
        return 0;
    const uint64_t rank = std::max<uint64_t>(1, static_cast<uint64_t>(std::ceil(q * static_cast<double>(count_))));
    uint64_t seen = 0;
    // A bucket's middle can lie above every sample in it, hence the cap at max_.
    for (int b = 0; b < Buckets; ++b) {
        seen += counts_[static_cast<std::size_t>(b)];
        if (seen >= rank)
            return std::min(middleOf(b), max_);
    }
    return max_;
}

}  // namespace quellmark::load
