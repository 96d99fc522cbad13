// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <functional>
#include <string>
#include <string_view>

namespace quellmark {

// The letters of the frames a player may send: a chat line and a name.
constexpr std::string_view PlayerLetters = "mn";

// Reassembles frames from the bytes of a TCP stream, however the network splits or joins them.
// Only frames whose letter is one of the accepted letters are handed out. A frame starts at a
// marker byte followed by its letter and ends at its zero byte; inside it a marker byte is text.
// - A frame with another ASCII letter (a client echoing the server's "w" back) is skipped
//   through its zero byte, so that a marker in its text never starts a frame.
// - Bytes outside any frame, and a marker followed by something that is no letter (a zero byte,
//   another marker), are skipped up to the next marker, so that stray bytes cannot swallow the
//   good frame behind them.
// - A frame that reaches MaxFrameSize bytes without its zero byte is dropped at once, through its
//   terminator, so the buffer never holds more than one frame.
class FrameDecoder
{
public:
    using FrameHandler = std::function<void(char letter, std::string_view text)>;

    enum class Skipped {
        NotAFrame,  // bytes outside any frame, or a frame with a letter that is not accepted
        Overlong,  // the first bytes of a frame that passed the limit; the rest is not reported
    };
    using SkipHandler = std::function<void(Skipped what, std::string_view bytes)>;

    // letters: the accepted type letters; empty accepts every byte but zero as a letter.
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
    std::string pending_;  // a frame under way: its marker and what followed it so far
    // Inside a unit that is passed over through its zero byte: an overlong frame (its rest is not
    // reported) or a frame with another letter (reported as it goes by).
    enum class Through { Nothing, Overlong, OtherLetter };
    Through skippingThrough_ = Through::Nothing;
};

}  // namespace quellmark
