// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

namespace quellmark::floor {

constexpr std::size_t MaxFrame = 1024;  // marker and terminator included
constexpr std::size_t MaxText = MaxFrame - 3;
constexpr char Marker = '\xff';

// The floor's own reassembly of a player's frames, kept apart from the server's code on purpose:
// bytes before a marker are skipped, a frame runs from the marker to its zero byte, a frame that
// reaches MaxFrame bytes without its zero byte is dropped through that zero byte, and only the
// letters "m" and "n" are handed out.
class FloorDecoder
{
public:
    // Calls onFrame(letter, text) for every frame that bytes complete, in order.
    template <typename OnFrame> void feed(std::string_view bytes, OnFrame &&onFrame)
    {
        while (!bytes.empty()) {
            if (skipping_) {
                const std::size_t zero = bytes.find('\0');
                if (zero == std::string_view::npos)
                    return;
                bytes.remove_prefix(zero + 1);
                skipping_ = false;
                continue;
            }
            if (pending_.empty()) {
                const std::size_t marker = bytes.find(Marker);
                if (marker == std::string_view::npos)
                    return;
                bytes.remove_prefix(marker);
            }
            const std::size_t zero = bytes.find('\0');
            const std::size_t available = zero == std::string_view::npos ? bytes.size() : zero;
            if (pending_.size() + available >= MaxFrame) {
                pending_.clear();
                skipping_ = true;
                continue;
            }
            if (zero == std::string_view::npos) {
                pending_.append(bytes);
                return;
            }
            std::string_view unit = bytes.substr(0, zero);
            if (!pending_.empty()) {
                pending_.append(unit);
                unit = pending_;
            }
            if (unit.size() >= 2 && (unit[1] == 'm' || unit[1] == 'n'))
                onFrame(unit[1], unit.substr(2));
            pending_.clear();
            bytes.remove_prefix(zero + 1);
        }
    }

private:
    std::string pending_;  // a frame under way, from its marker
    bool skipping_ = false;
};

}  // namespace quellmark::floor
