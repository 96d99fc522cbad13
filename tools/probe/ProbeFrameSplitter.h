#pragma once

#include <cstddef>
#include <functional>
#include <string>
#include <string_view>

namespace quellmark::probe {

// The probe's own cut of a server's byte stream into units ended by a zero byte. Unlike the
// server's decoder it drops nothing silently: whatever does not look like a frame is handed out
// too, so that an operator sees it.
struct ReceivedUnit
{
    enum class Kind {
        Frame,       // 0xFF, a letter, a text, and the terminator
        NotAFrame,   // a zero-terminated unit without the marker and a letter
        Overlong,    // no terminator within the frame limit; the rest up to the next zero is skipped
        Incomplete,  // the stream ended before the terminator
    };
    Kind kind = Kind::Frame;
    char letter = 0;        // Frame only
    std::string_view text;  // Frame: the text; other kinds: the raw bytes seen (at most the limit)
};

class ProbeFrameSplitter
{
public:
    static constexpr std::size_t MaxFrameSize = 1024;  // marker and terminator included

    using UnitHandler = std::function<void(const ReceivedUnit &)>;

    // Takes the next bytes of the stream; calls onUnit for every unit they complete, in order.
    void feed(std::string_view bytes, const UnitHandler &onUnit);

    // At the end of the stream: reports what is left of an unfinished unit, if anything.
    // Returns whether there was such a remainder.
    bool finish(const UnitHandler &onUnit);

private:
    void handOut(std::string_view unit, const UnitHandler &onUnit);

    std::string pending_;
    bool skipping_ = false;  // inside an overlong unit, up to its terminator
};

}  // namespace quellmark::probe
