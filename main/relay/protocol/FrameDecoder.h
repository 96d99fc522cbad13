#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quellmark {

// The letters of the frames a player may send: a chat line and a name.
constexpr std::string_view PlayerLetters = "mn";

// Reassembles frames from the bytes of a TCP stream, however the network splits or joins them.
// Only frames whose letter is one of the accepted letters are handed out. A frame starts at a
// marker byte: whatever stands between frames, and a marker followed by a letter that is not
// accepted, is skipped up to the next marker, so that garbage cannot swallow the good frame
// behind it. A frame that reaches MaxFrameSize bytes without its zero byte is dropped at once,
// through its terminator (its text may hold markers of its own), so the buffer never holds more
// than one frame.
class FrameDecoder
{
public:
    using FrameHandler = std::function<void(char letter, std::string_view text)>;

    enum class Skipped {
        NotAFrame,  // bytes outside any frame, or a marker with a letter that is not accepted
        Overlong,   // the first bytes of a frame that passed the limit; the rest is not reported
    };
    using SkipHandler = std::function<void(Skipped what, std::string_view bytes)>;

    // letters: the accepted type letters; empty accepts every letter.
    explicit FrameDecoder(std::string_view letters = PlayerLetters);

    // Takes the next bytes of the stream and calls onFrame for every frame they complete, in
    // arrival order. onSkipped, when given, hears of every run of bytes that is passed over.
    void feed(std::string_view bytes, const FrameHandler &onFrame, const SkipHandler &onSkipped = {});

    // The same, but stops after a frame for which onFrame returns false. Returns how many of the
    // bytes were taken; the caller keeps the rest for later.
    using StoppingHandler = std::function<bool(char letter, std::string_view text)>;
    std::size_t feedUntil(std::string_view bytes, const StoppingHandler &onFrame, const SkipHandler &onSkipped = {});

    // Bytes held for a frame that is not complete yet: what is left when the stream ends.
    std::size_t buffered() const { return pending_.size(); }
    std::string_view unfinished() const { return pending_; }

private:
    bool accepts(char letter) const;
    void skip(Skipped what, std::string_view bytes, const SkipHandler &onSkipped) const;

    std::string letters_;
    std::string pending_;     // a frame under way: its marker and what followed it so far
    bool skippingOverlong_ = false;
};

}  // namespace quellmark
