// SPDX-License-Identifier: GPL-3.0-or-later
#include "InputBudget.h"

#include <algorithm>
#include <cmath>

namespace quellmark {

// Keeps two token buckets, one of output bytes and one of chat lines, each refilled from elapsed
// time when used. spend() may drive the byte bucket into debt, and available() refuses until it is
// positive again.
InputBudget::InputBudget(double ratePerSecond, double burst, std::int64_t nowMs, double firstBurst,
                         double linesPerSecond, double lineBurst)
    : rate_(ratePerSecond)
    , burst_(burst)
    , tokens_(firstBurst < 0 ? burst : std::min(burst, firstBurst))
    , lastMs_(nowMs)
    , lineRate_(linesPerSecond)
    , lineBurst_(lineBurst)
    , lines_(lineBurst)
    , lastLineMs_(nowMs)
{ }

bool InputBudget::takeLine(std::int64_t nowMs)
{
    if (lineRate_ <= 0)
        return false;
    if (nowMs > lastLineMs_) {
        lines_ = std::min(lineBurst_, lines_ + lineRate_ * double(nowMs - lastLineMs_) / 1000.0);
        lastLineMs_ = nowMs;
    }
    if (lines_ < 1)
        return false;
    lines_ -= 1;
    return true;
}

void InputBudget::refill(std::int64_t nowMs)
{
    // A clock that stands still or steps back adds nothing and leaves the mark.
    if (nowMs > lastMs_) {
        tokens_ = std::min(burst_, tokens_ + rate_ * double(nowMs - lastMs_) / 1000.0);
        lastMs_ = nowMs;
    }
}

bool InputBudget::available(std::int64_t nowMs)
{
    if (!limited())
        return true;
    refill(nowMs);
    return tokens_ > 0;
}

void InputBudget::spend(double cost, std::int64_t nowMs)
{
    if (!limited())
        return;
    refill(nowMs);
    tokens_ -= cost;
}

std::int64_t InputBudget::msUntilAvailable(std::int64_t nowMs)
{
    // Refills first, so the debt below is current; without a limit the division by rate_ is never
    // reached. A debt of 50 at 1000 a second gives 51 ms.
    if (available(nowMs))
        return 0;
    // One millisecond more than the debt takes to refill, so that the bucket is positive then.
    return std::int64_t(std::ceil(-tokens_ * 1000.0 / rate_)) + 1;
}

}  // namespace quellmark
