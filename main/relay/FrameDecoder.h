#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quellmark {

// Reassembles the frames a player sends from the bytes of its TCP stream, however the network
// splits or joins them. Only "m" (chat) and "n" (name) frames are handed out; any other unit is
// skipped through its zero byte. A unit that reaches MaxFrameSize bytes without its zero byte is
// dropped at once, up to its terminator, so the buffer never holds more than one frame.
class FrameDecoder
{
public:
    using FrameHandler = std::function<void(char letter, std::string_view text)>;

    // Takes the next bytes of the stream and calls onFrame for every frame they complete, in
    // arrival order.
    void feed(std::string_view bytes, const FrameHandler &onFrame);

    // Bytes held for a frame that is not complete yet.
    std::size_t buffered() const { return pending_.size(); }

private:
    bool acceptsStart(std::string_view unitStart) const;

    std::string pending_;
    bool skipping_ = false;
};

}  // namespace quellmark
