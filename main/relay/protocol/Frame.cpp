// SPDX-License-Identifier: GPL-3.0-or-later
#include "Frame.h"

#include <cstring>

namespace quellmark {

// Fits texts to the wire's size limits and builds frames around them. The functions share no
// state. The cutting ones return views into the caller's bytes, which must outlive the result;
// encodeFrame goes through assembleFrame, which shortens its text with cutText.
std::string_view cutText(std::string_view text, std::size_t maxBytes, bool utf8)
{
    if (text.size() <= maxBytes)
        return text;
    // Here text is longer than maxBytes, so text[cut] is a valid read.
    std::size_t cut = maxBytes;
    const auto continuation = [&](std::size_t i) { return (static_cast<unsigned char>(text[i]) & 0xC0) == 0x80; };
    if (utf8 && continuation(cut)) {
        // The first byte left out continues a character: cut before that character's lead byte
        // when the character runs past the limit. Stray continuation bytes, which belong to no
        // character, are cut where the limit falls.
        std::size_t lead = cut;
        while (lead > 0 && cut - lead < 3 && continuation(lead - 1))
            --lead;
        if (lead > 0) {
            const auto first = static_cast<unsigned char>(text[lead - 1]);
            const std::size_t length = first >= 0xF0 ? 4 : first >= 0xE0 ? 3 : first >= 0xC0 ? 2 : 0;
            // With E2 82 AC at bytes 3 to 5 and a limit of 5, lead stops at 4; 3 + 3 > 5, so the
            // cut moves back to 3.
            if (length > 0 && lead - 1 + length > cut)
                cut = lead - 1;
        }
    }
    return text.substr(0, cut);
}

std::string_view cutGameHost(std::string_view host, bool utf8)
{
    std::string_view kept = cutText(host, MaxShortText, utf8);
    // A host that fits keeps its trailing blanks.
    if (kept.size() < host.size())
        while (!kept.empty() && static_cast<unsigned char>(kept.back()) <= 0x20)
            kept.remove_suffix(1);
    return kept;
}

std::string_view cutPlayerList(std::string_view list, std::size_t maxBytes)
{
    if (list.size() <= maxBytes)
        return list;
    const std::string_view head = list.substr(0, maxBytes);
    const std::size_t lastLf = head.rfind('\n');
    // Without a line feed in reach the result is empty, not part of a line.
    return lastLf == std::string_view::npos ? std::string_view() : list.substr(0, lastLf + 1);
}

void appendBlanked(std::string &out, std::string_view bytes)
{
    const std::size_t start = out.size();
    out += bytes;
    // Starts at the old end, so what out already held stays unchanged.
    for (std::size_t i = start; i < out.size(); ++i)
        if (static_cast<unsigned char>(out[i]) < 0x20)
            out[i] = ' ';
}

std::size_t assembleFrame(char *out, char letter, std::string_view text, bool utf8)
{
    const std::string_view body = cutText(text, MaxFrameText, utf8);
    out[0] = static_cast<char>(FrameMarker);
    out[1] = letter;
    std::memcpy(out + 2, body.data(), body.size());
    out[2 + body.size()] = '\0';
    return body.size() + 3;
}

std::string encodeFrame(char letter, std::string_view text, bool utf8)
{
    // Full size first, because assembleFrame needs the room before the length is known.
    std::string frame(MaxFrameSize, '\0');
    frame.resize(assembleFrame(frame.data(), letter, text, utf8));
    return frame;
}

}  // namespace quellmark
