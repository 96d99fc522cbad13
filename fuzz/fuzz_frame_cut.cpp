// SPDX-License-Identifier: GPL-3.0-or-later
// Cutting texts to fit a frame, and assembling frames.
//
// Input: two bytes of limit (little endian, modulo 1280), one byte whose value is the frame's
// letter, then the text.
//
// Checked on the text as given and on a well-formed UTF-8 text built from it (random bytes are
// hardly ever well-formed): a cut is a prefix within the limit; in UTF-8 it never splits a
// complete character and gives up no more than one character's bytes, and on well-formed text it
// ends at the last character boundary within the limit. A frame never passes MaxFrameSize, and
// an "m" or "n" frame reads back as the text it was given, cut.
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

bool isContinuation(char c)
{
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

// The byte count a lead byte announces, or 0 for a byte that leads no character.
std::size_t sequenceLength(char c)
{
    const unsigned char b = static_cast<unsigned char>(c);
    if (b < 0x80)
        return 1;
    if (b >= 0xC0 && b < 0xE0)
        return 2;
    if (b >= 0xE0 && b < 0xF0)
        return 3;
    if (b >= 0xF0 && b < 0xF8)
        return 4;
    return 0;
}

// Whether a complete character (a lead byte and all its continuation bytes) starts at from.
bool completeCharacterAt(std::string_view text, std::size_t from)
{
    const std::size_t length = sequenceLength(text[from]);
    if (length == 0 || from + length > text.size())
        return false;
    for (std::size_t i = from + 1; i < from + length; ++i)
        if (!isContinuation(text[i]))
            return false;
    return true;
}

bool isWellFormed(std::string_view text)
{
    for (std::size_t i = 0; i < text.size(); i += sequenceLength(text[i]))
        if (!completeCharacterAt(text, i))
            return false;
    return true;
}

void appendCodePoint(std::string &out, std::uint32_t cp)
{
    if (cp < 0x80) {
        out += char(cp);
    } else if (cp < 0x800) {
        out += char(0xC0 | cp >> 6);
        out += char(0x80 | (cp & 0x3F));
    } else if (cp < 0x10000) {
        out += char(0xE0 | cp >> 12);
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    } else {
        out += char(0xF0 | cp >> 18);
        out += char(0x80 | (cp >> 12 & 0x3F));
        out += char(0x80 | (cp >> 6 & 0x3F));
        out += char(0x80 | (cp & 0x3F));
    }
}

// One character a byte: ASCII as it is, the other values spread over two-, three- and four-byte
// characters (surrogates left out).
std::string wellFormedFrom(std::string_view bytes)
{
    std::string text;
    for (const char c : bytes) {
        const std::uint32_t b = static_cast<unsigned char>(c);
        if (b < 0x80)
            appendCodePoint(text, b);
        else if (b < 0xC0)
            appendCodePoint(text, 0x80 + (b - 0x80) * 16);
        else if (b < 0xF0)
            appendCodePoint(text, 0x800 + (b - 0xC0) * 1000);
        else
            appendCodePoint(text, 0x10000 + (b - 0xF0) * 0x10000);
    }
    return text;
}

// The same bytes, not a copy: callers keep views into the text. An empty cut may point anywhere.
bool isPrefix(std::string_view part, std::string_view whole)
{
    return part.size() <= whole.size() && (part.empty() || part.data() == whole.data());
}

void checkCut(std::string_view text, std::size_t limit)
{
    const std::string_view plain = cutText(text, limit, false);
    FUZZ_CHECK(isPrefix(plain, text) && plain.size() == std::min(limit, text.size()));

    const std::string_view cut = cutText(text, limit, true);
    FUZZ_CHECK(isPrefix(cut, text));
    if (text.size() <= limit) {
        FUZZ_CHECK(cut.size() == text.size());
        return;
    }
    FUZZ_CHECK(cut.size() <= limit && cut.size() + 4 >= limit);
    const std::size_t end = cut.size();
    for (std::size_t from = end >= 3 ? end - 3 : 0; from < end; ++from)
        FUZZ_CHECK(!(completeCharacterAt(text, from) && from + sequenceLength(text[from]) > end));
    if (isWellFormed(text)) {
        std::size_t boundary = limit;
        while (boundary > 0 && isContinuation(text[boundary]))
            --boundary;
        FUZZ_CHECK(end == boundary);
    }
}

void checkPlayerListCut(std::string_view list, std::size_t limit)
{
    const std::string_view cut = cutPlayerList(list, limit);
    FUZZ_CHECK(isPrefix(cut, list));
    if (list.size() <= limit) {
        FUZZ_CHECK(cut.size() == list.size());
        return;
    }
    // After the last whole line that fits, and no later line end within the limit.
    FUZZ_CHECK(cut.size() <= limit && (cut.empty() || cut.back() == '\n'));
    FUZZ_CHECK(list.substr(cut.size(), limit - cut.size()).find('\n') == std::string_view::npos);
}

void checkFrame(char letter, std::string_view text)
{
    const fuzz::ExactCopy copy(text);  // a read past the text's end is reported
    text = copy.view();
    std::vector<char> out(MaxFrameSize);  // as large as the callers' buffers, no larger
    const std::size_t length = assembleFrame(out.data(), letter, text);
    FUZZ_CHECK(length >= 3 && length <= MaxFrameSize);
    FUZZ_CHECK(static_cast<unsigned char>(out[0]) == FrameMarker && out[1] == letter && out[length - 1] == '\0');
    const std::string_view frame(out.data(), length);
    const std::string_view body = frame.substr(2, length - 3);
    FUZZ_CHECK(body == cutText(text, MaxFrameText));
    FUZZ_CHECK(encodeFrame(letter, text) == frame);

    if ((letter == 'm' || letter == 'n') && text.find('\0') == std::string_view::npos) {
        FrameDecoder decoder;
        std::vector<std::pair<char, std::string>> read;
        decoder.feed(frame, [&](char l, std::string_view t) { read.emplace_back(l, std::string(t)); });
        FUZZ_CHECK(read.size() == 1 && read[0].first == letter && read[0].second == body);
        FUZZ_CHECK(decoder.buffered() == 0);
    }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t *data, std::size_t size)
{
    if (size < 3)
        return 0;
    const std::size_t limit = (data[0] | std::size_t(data[1]) << 8) % 1280;
    const char letter = static_cast<char>(data[2]);
    const std::string_view raw(reinterpret_cast<const char *>(data + 3), size - 3);
    const std::string wellFormed = wellFormedFrom(raw);
    FUZZ_CHECK(isWellFormed(wellFormed));

    for (const std::string_view text : {raw, std::string_view(wellFormed)}) {
        checkCut(text, limit);
        checkPlayerListCut(text, limit);
        checkFrame(letter, text);
    }
    return 0;
}
