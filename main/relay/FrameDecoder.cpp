/*
 * Cuts a byte stream into zero-terminated units and passes on the letter and text of those that
 * start with FrameMarker and an accepted letter. Between calls, pending_ carries an unfinished
 * unit and skipping_ says that the rest of a rejected one is still to be discarded.
 */
#include "FrameDecoder.h"

#include "Frame.h"

namespace quellmark {

bool FrameDecoder::acceptsStart(std::string_view unitStart) const
{
    // A prefix too short to judge passes, so a unit split after its first byte is not rejected
    // early.
    if (!unitStart.empty() && static_cast<unsigned char>(unitStart[0]) != FrameMarker)
        return false;
    return unitStart.size() < 2 || unitStart[1] == 'm' || unitStart[1] == 'n';
}

void FrameDecoder::feed(std::string_view bytes, const FrameHandler &onFrame)
{
    while (!bytes.empty()) {
        const std::size_t zero = bytes.find('\0');
        if (skipping_) {
            if (zero == std::string_view::npos)
                return;
            bytes.remove_prefix(zero + 1);
            skipping_ = false;
            continue;
        }
        const std::size_t available = zero == std::string_view::npos ? bytes.size() : zero;
        if (pending_.size() + available >= MaxFrameSize) {
            // Too long to be a frame: drop it now rather than buffer it.
            pending_.clear();
            skipping_ = true;
            // Nothing is consumed here: the skipping branch looks for the terminator in these same
            // bytes.
            continue;
        }
        if (zero == std::string_view::npos) {
            pending_.append(bytes);
            if (!acceptsStart(pending_)) {
                pending_.clear();
                skipping_ = true;
            }
            return;
        }
        std::string_view unit = bytes.substr(0, zero);
        if (!pending_.empty()) {
            pending_.append(unit);
            // The view now points into pending_, so pending_ may be cleared only after the handler
            // returns.
            unit = pending_;
        }
        if (unit.size() >= 2 && acceptsStart(unit))
            onFrame(unit[1], unit.substr(2));
        pending_.clear();
        bytes.remove_prefix(zero + 1);
    }
}

}  // namespace quellmark
