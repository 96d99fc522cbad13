#include "ProbeFrameSplitter.h"

namespace quellmark::probe {

namespace {
constexpr unsigned char Marker = 0xFF;
}

void ProbeFrameSplitter::handOut(std::string_view unit, const UnitHandler &onUnit)
{
    ReceivedUnit u;
    if (unit.size() >= 2 && static_cast<unsigned char>(unit[0]) == Marker) {
        u.kind = ReceivedUnit::Kind::Frame;
        u.letter = unit[1];
        u.text = unit.substr(2);
    } else {
        u.kind = ReceivedUnit::Kind::NotAFrame;
        u.text = unit;
    }
    onUnit(u);
}

void ProbeFrameSplitter::feed(std::string_view bytes, const UnitHandler &onUnit)
{
    // The longest a unit can be before its terminator.
    constexpr std::size_t maxContent = MaxFrameSize - 1;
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
        if (pending_.size() + available > maxContent) {
            // Report the first limit's worth and skip the rest, so a stream without zero bytes
            // cannot make the buffer grow.
            const std::size_t take = maxContent - pending_.size();
            pending_.append(bytes.substr(0, take));
            ReceivedUnit u;
            u.kind = ReceivedUnit::Kind::Overlong;
            u.text = pending_;
            onUnit(u);
            pending_.clear();
            bytes.remove_prefix(take);
            skipping_ = true;
            continue;
        }
        if (zero == std::string_view::npos) {
            pending_.append(bytes);
            return;
        }
        if (pending_.empty()) {
            handOut(bytes.substr(0, zero), onUnit);
        } else {
            pending_.append(bytes.substr(0, zero));
            handOut(pending_, onUnit);
            pending_.clear();
        }
        bytes.remove_prefix(zero + 1);
    }
}

bool ProbeFrameSplitter::finish(const UnitHandler &onUnit)
{
    const bool unfinished = skipping_ || !pending_.empty();
    if (!pending_.empty()) {
        ReceivedUnit u;
        u.kind = ReceivedUnit::Kind::Incomplete;
        u.text = pending_;
        onUnit(u);
    }
    pending_.clear();
    skipping_ = false;
    return unfinished;
}

}  // namespace quellmark::probe
