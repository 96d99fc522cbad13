// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <array>
#include <cstdint>

namespace quellmark::load {

// Nanosecond durations in log-linear buckets: exact below 128 ns, then 64 buckets per power of
// two, so a quantile is off by less than 1 % whatever the count, in fixed memory.
class LatencyHistogram
{
public:
    void add(uint64_t ns);
    uint64_t count() const { return count_; }
    uint64_t max() const { return max_; }
    // The value at quantile q (0..1), as the middle of its bucket; 0 when empty.
    uint64_t quantile(double q) const;

private:
    static constexpr int Buckets = 128 + 57 * 64;
    static int bucketOf(uint64_t ns);
    static uint64_t middleOf(int bucket);

    std::array<uint64_t, Buckets> counts_{};
    uint64_t count_ = 0;
    uint64_t max_ = 0;
};

}  // namespace quellmark::load
