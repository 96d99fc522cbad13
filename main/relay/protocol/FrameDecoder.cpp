// SPDX-License-Identifier: GPL-3.0-or-later
#include "FrameDecoder.h"

#include "Frame.h"

#include <algorithm>

namespace quellmark {

namespace {
constexpr char Marker = static_cast<char>(FrameMarker);

// A frame's type letter is an ASCII letter; a marker followed by anything else starts no frame.
bool isLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}
}  // namespace

FrameDecoder::FrameDecoder(std::string_view letters)
    : letters_(letters)
{ }

bool FrameDecoder::accepts(char letter) const
{
    return letter != '\0' && (letters_.empty() || letters_.find(letter) != std::string::npos);
}

void FrameDecoder::skip(Skipped what, std::string_view bytes, const SkipHandler &onSkipped) const
{
    if (onSkipped && !bytes.empty())
        onSkipped(what, bytes);
}

void FrameDecoder::feed(std::string_view bytes, const FrameHandler &onFrame, const SkipHandler &onSkipped)
{
    feedUntil(
        bytes,
        [&](char letter, std::string_view text) {
            onFrame(letter, text);
            return true;
        },
        onSkipped);
}

std::size_t FrameDecoder::feedUntil(std::string_view bytes, const StoppingHandler &onFrame,
                                    const SkipHandler &onSkipped)
{
    const std::size_t total = bytes.size();
    while (!bytes.empty()) {
        if (skippingThrough_ != Through::Nothing) {
            const std::size_t zero = bytes.find('\0');
            const std::size_t end = zero == std::string_view::npos ? bytes.size() : zero + 1;
            if (skippingThrough_ == Through::OtherLetter)
                skip(Skipped::NotAFrame, bytes.substr(0, end), onSkipped);
            bytes.remove_prefix(end);
            if (zero != std::string_view::npos)
                skippingThrough_ = Through::Nothing;
            continue;
        }
        if (pending_.empty()) {
            // Between frames: look for the next marker.
            const std::size_t marker = bytes.find(Marker);
            skip(Skipped::NotAFrame, bytes.substr(0, marker), onSkipped);
            if (marker == std::string_view::npos)
                return total;
            bytes.remove_prefix(marker);
        }
        // pending_ + bytes now start with a marker.
        const std::size_t held = pending_.size();
        // Where the stream was split decides whether the letter is in the buffer, first in the new
        // bytes or second. If only the marker has arrived, letterKnown is false and the marker is
        // buffered below.
        const char letter = held >= 2 ? pending_[1] : (held == 1 ? bytes[0] : (bytes.size() >= 2 ? bytes[1] : '\0'));
        const bool letterKnown = held >= 2 || held + bytes.size() >= 2;
        if (letterKnown && !accepts(letter) && isLetter(letter)) {
            // A frame, but not one of ours: its text is no business of ours, markers included.
            skip(Skipped::NotAFrame, pending_, onSkipped);
            pending_.clear();
            // The next pass reports the rest from bytes, where the zero byte may already be
            // waiting.
            skippingThrough_ = Through::OtherLetter;
            continue;
        }
        if (letterKnown && !accepts(letter)) {
            // A stray marker: pass over it and look for the next one.
            if (held > 0) {
                skip(Skipped::NotAFrame, pending_, onSkipped);
                // The byte after the marker stays in bytes because it may be a marker itself: in
                // FF FF m, the second one starts the frame.
                pending_.clear();
            } else {
                skip(Skipped::NotAFrame, bytes.substr(0, 1), onSkipped);
                bytes.remove_prefix(1);
            }
            continue;
        }
        const std::size_t zero = bytes.find('\0');
        const std::size_t available = zero == std::string_view::npos ? bytes.size() : zero;
        // The zero byte is not counted: 1023 bytes before it make a full frame of 1024, while 1024
        // are too many even if the zero comes next.
        if (held + available >= MaxFrameSize) {
            // Too long to be a frame: drop it now rather than buffer it.
            if (onSkipped) {
                std::string start = pending_;
                start.append(bytes.substr(0, MaxFrameSize - 1 - std::min(held, MaxFrameSize - 1)));
                skip(Skipped::Overlong, start, onSkipped);
            }
            pending_.clear();
            skippingThrough_ = Through::Overlong;
            continue;
        }
        if (zero == std::string_view::npos) {
            pending_.append(bytes);
            return total;
        }
        std::string_view unit = bytes.substr(0, zero);
        if (held > 0) {
            pending_.append(unit);
            unit = pending_;
        }
        // The text may view pending_, so the buffer is cleared only after the handler returns. An
        // accepted letter is not zero, so unit has at least two bytes here.
        const bool goOn = onFrame(unit[1], unit.substr(2));
        pending_.clear();
        bytes.remove_prefix(zero + 1);
        // The count includes this frame's zero byte and pending_ is empty, so the caller's rest
        // begins between frames.
        if (!goOn)
            return total - bytes.size();
    }
    return total;
}

}  // namespace quellmark
