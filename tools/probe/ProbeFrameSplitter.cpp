// SPDX-License-Identifier: GPL-3.0-or-later
#include "ProbeFrameSplitter.h"

#include <algorithm>

#include "Frame.h"

namespace quellmark::probe {

// Sorts a byte stream into units for display: the decoder reports frames and skipped runs, and
// skipped bytes gather in skipped_ across calls until something hands them out. Each unit's text
// is a view valid only during the handler call, here into skipped_, which is cleared afterwards. A
// handler must therefore copy what it keeps.
void ProbeFrameSplitter::handOutSkipped(const UnitHandler &onUnit)
{
    if (skipped_.empty())
        return;
    ReceivedUnit u;
    u.kind = ReceivedUnit::Kind::NotAFrame;
    u.text = skipped_;
    onUnit(u);
    skipped_.clear();
}

void ProbeFrameSplitter::feed(std::string_view bytes, const UnitHandler &onUnit)
{
    const auto onFrame = [&](char letter, std::string_view text) {
        // The gathered bytes came before this frame, so they go out first to keep stream order.
        handOutSkipped(onUnit);
        ReceivedUnit u;
        u.kind = ReceivedUnit::Kind::Frame;
        u.letter = letter;
        u.text = text;
        onUnit(u);
    };
    const auto onSkipped = [&](FrameDecoder::Skipped what, std::string_view run) {
        if (what == FrameDecoder::Skipped::Overlong) {
            handOutSkipped(onUnit);
            ReceivedUnit u;
            u.kind = ReceivedUnit::Kind::Overlong;
            u.text = run;
            onUnit(u);
            return;
        }
        // A stream of garbage shows as units of at most the frame limit, never a growing buffer.
        constexpr std::size_t limit = MaxFrameSize - 1;
        while (!run.empty()) {
            // At least one byte is taken each time, since skipped_ is emptied on reaching the
            // limit; the loop therefore ends.
            const std::size_t take = std::min(run.size(), limit - skipped_.size());
            skipped_.append(run.substr(0, take));
            run.remove_prefix(take);
            if (skipped_.size() == limit)
                handOutSkipped(onUnit);
        }
    };
    decoder_.feed(bytes, onFrame, onSkipped);
}

bool ProbeFrameSplitter::finish(const UnitHandler &onUnit)
{
    handOutSkipped(onUnit);
    if (decoder_.unfinished().empty())
        return false;
    ReceivedUnit u;
    u.kind = ReceivedUnit::Kind::Incomplete;
    const std::string rest(decoder_.unfinished());
    u.text = rest;
    onUnit(u);
    // A fresh decoder keeps the leftover from being joined to bytes fed later.
    decoder_ = FrameDecoder("");
    return true;
}

}  // namespace quellmark::probe
