// SPDX-License-Identifier: GPL-3.0-or-later
// Reassembly of the frames a player sends, from a stream split wherever the network likes.
//
// Input: one byte n (its low five bits count the cuts), then n cut positions of two bytes each
// (little endian, taken modulo the stream's length plus one), then the stream. Cuts may repeat,
// which feeds empty pieces too.
//
// The stream is decoded whole, at the cuts, and one byte at a time. However it is split, the
// frames handed out must be the same, and the same as the frames read off the whole stream at
// once. Every frame is an "m" or "n" frame that fits the limit, and the decoder
// never holds more than one frame's worth of bytes.
#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "Frame.h"
#include "FrameDecoder.h"
#include "FuzzInput.h"

using namespace quellmark;

namespace {

using Frames = std::vector<std::pair<char, std::string>>;

// copyPieces puts each piece in a block of its own, so that a read past a piece's end is
// reported; feeding one byte at a time goes without, or the allocations would take most of the
// fuzzer's time.
Frames decodePieces(std::string_view stream, const std::vector<std::size_t> &cuts, bool copyPieces)
{
    FrameDecoder decoder;
    Frames frames;
    const FrameDecoder::FrameHandler onFrame = [&](char letter, std::string_view text) {
        FUZZ_CHECK(letter == 'm' || letter == 'n');
        FUZZ_CHECK(text.size() <= MaxFrameText);
        FUZZ_CHECK(text.find('\0') == std::string_view::npos);
        frames.emplace_back(letter, std::string(text));
    };
    std::size_t from = 0;
    for (std::size_t i = 0; i <= cuts.size(); ++i) {
        const std::size_t to = i < cuts.size() ? cuts[i] : stream.size();
        const std::string_view piece = stream.substr(from, to - from);
        if (copyPieces)
            decoder.feed(fuzz::ExactCopy(piece).view(), onFrame);
        else
            decoder.feed(piece, onFrame);
        // Whatever a player sends, one frame's worth without its terminator at most.
        FUZZ_CHECK(decoder.buffered() <= MaxFrameSize - 1);
        from = to;
    }
    return frames;
}

bool isAsciiLetter(char c)
{
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

// The frames as the stream reads when it is all there: a frame starts at a marker followed by an
// ASCII letter and ends at the next zero byte. A player's frame counts when it fits MaxFrameSize
// with its terminator; an overlong one, and a frame with any other letter, is passed over through
// its terminator. Anything else is passed over one byte at a time, up to the next marker. Bytes
// after the last zero byte are no frame yet.
Frames framesOfWholeStream(std::string_view stream)
{
    Frames frames;
    std::size_t at = 0;
    while (at < stream.size()) {
        if (static_cast<unsigned char>(stream[at]) != FrameMarker || at + 1 >= stream.size()
            || !isAsciiLetter(stream[at + 1])) {
            ++at;
            continue;
        }
        const std::size_t zero = stream.find('\0', at);
        if (zero == std::string_view::npos)
            break;
        const std::string_view unit = stream.substr(at, zero - at);
        if (unit.size() + 1 <= MaxFrameSize && (unit[1] == 'm' || unit[1] == 'n'))
            frames.emplace_back(unit[1], std::string(unit.substr(2)));
        at = zero + 1;
    }
    return frames;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    const std::string_view input(reinterpret_cast<const char *>(data), size);
    if (input.empty())
        return 0;
    const std::size_t cutCount = data[0] & 0x1F;
    const std::size_t header = std::min(size, 1 + 2 * cutCount);
    const std::string_view stream = input.substr(header);

    std::vector<std::size_t> cuts;
    for (std::size_t at = 1; at + 1 < header; at += 2)
        cuts.push_back((data[at] | std::size_t(data[at + 1]) << 8) % (stream.size() + 1));
    std::sort(cuts.begin(), cuts.end());

    std::vector<std::size_t> everyByte;
    for (std::size_t at = 1; at < stream.size(); ++at)
        everyByte.push_back(at);

    const Frames whole = decodePieces(stream, {}, true);
    FUZZ_CHECK(decodePieces(stream, cuts, true) == whole);
    FUZZ_CHECK(decodePieces(stream, everyByte, false) == whole);
    FUZZ_CHECK(whole == framesOfWholeStream(stream));
    return 0;
}
