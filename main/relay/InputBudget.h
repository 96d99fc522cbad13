// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstdint>

namespace quellmark {

// A token bucket for what one player's frames cost the server: each frame is charged the bytes
// of output it caused (a chat line to a thousand players costs a thousand copies; a name costs
// the whole list to everybody). The bucket refills at a steady rate up to a burst; a player whose
// bucket has run dry is not read until it has refilled, so its own client slows down and
// nothing it sent is lost. Beside it, a bucket of chat lines: a line that finds one there is not
// charged its copies to the readers that keep up (FlowPolicy::charge).
class InputBudget
{
public:
    // ratePerSecond 0: no limit. The bucket starts with firstBurst (at most burst; negative: full).
    // linesPerSecond 0: no lines beside the bytes; the line bucket starts full.
    InputBudget(double ratePerSecond, double burst, std::int64_t nowMs, double firstBurst = -1,
                double linesPerSecond = 0, double lineBurst = 0);

    // Whether the next frame may be handled at nowMs.
    bool available(std::int64_t nowMs);
    // Charges a handled frame; the bucket may go into debt.
    void spend(double cost, std::int64_t nowMs);
    // Milliseconds from nowMs until the bucket is out of debt (0 if it is).
    std::int64_t msUntilAvailable(std::int64_t nowMs);

    // Takes a chat line from the line bucket at nowMs; false when none is left there.
    bool takeLine(std::int64_t nowMs);

    bool limited() const { return rate_ > 0; }
    double ratePerSecond() const { return rate_; }

private:
    void refill(std::int64_t nowMs);

    double rate_;
    double burst_;
    double tokens_;
    std::int64_t lastMs_;
    double lineRate_;
    double lineBurst_;
    double lines_;
    std::int64_t lastLineMs_;
};

}  // namespace quellmark
