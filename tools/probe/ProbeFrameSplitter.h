// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

#include "FrameDecoder.h"

namespace quellmark::probe {

// One unit of a server's byte stream as the probe shows it: a frame, or what the reassembly
// passed over, so that an operator sees that too.
struct ReceivedUnit
{
    enum class Kind {
        Frame,  // 0xFF, a letter, a text, and the terminator
        NotAFrame,  // bytes between frames, or a marker followed by a zero byte
        Overlong,  // no terminator within the frame limit; the rest up to the next zero is skipped
        Incomplete,  // the stream ended before the terminator
    };
    Kind kind = Kind::Frame;
    char letter = 0;  // Frame only
    std::string_view text;  // Frame: the text; other kinds: the raw bytes seen (at most the limit)
};

// The server's own frame reassembly, accepting every letter, with what it passes over gathered
// into units: consecutive skipped bytes make one "not a frame" unit (at most the frame limit
// long), handed out when the next frame or overlong unit comes or the stream ends, so that the
// units do not depend on how the network cut the stream.
class ProbeFrameSplitter
{
public:
    using UnitHandler = std::function<void(const ReceivedUnit &)>;

    // Takes the next bytes of the stream; calls onUnit for every unit they complete, in order.
    void feed(std::string_view bytes, const UnitHandler &onUnit);

    // At the end of the stream (or of a wait): hands out the skipped bytes gathered so far and
    // what is left of an unfinished frame. Returns whether a frame was left unfinished.
    bool finish(const UnitHandler &onUnit);

private:
    void handOutSkipped(const UnitHandler &onUnit);

    FrameDecoder decoder_{""};
    std::string skipped_;  // not-a-frame bytes not handed out yet
};

}  // namespace quellmark::probe
