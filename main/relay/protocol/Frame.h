// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string>
#include <string_view>

// One message on the wire, in both directions: the marker 0xFF, a type letter, a text without a
// zero byte, and a terminating zero byte. No length field and no escaping.
namespace quellmark {

constexpr unsigned char FrameMarker = 0xFF;
constexpr std::size_t MaxFrameSize = 1024;  // marker and terminator included
constexpr std::size_t MaxFrameText = MaxFrameSize - 3;  // text after the letter
constexpr std::size_t MaxShortText = 254;  // game host and broadcast texts

// The longest prefix of text of at most maxBytes. Texts in the players' usual single-byte code
// pages are cut anywhere; utf8: the cut does not end inside a multi-byte character.
std::string_view cutText(std::string_view text, std::size_t maxBytes, bool utf8 = false);

// The game host as its frame carries it: cut to MaxShortText bytes, and a cut leaves no blank
// at the end of an address.
std::string_view cutGameHost(std::string_view host, bool utf8 = false);

// The player list is cut after its last whole line (CR LF included) that fits.
std::string_view cutPlayerList(std::string_view list, std::size_t maxBytes = MaxFrameText);

// Appends bytes to out with every byte below 0x20 (CR, LF, tab and the other control bytes) as a
// blank: a player's name or text cannot break a frame's text into lines that seem to come from
// somebody else.
void appendBlanked(std::string &out, std::string_view bytes);

// Writes marker, letter, text (cut to MaxFrameText) and terminator to out, which holds
// MaxFrameSize bytes. Returns the frame's length.
std::size_t assembleFrame(char *out, char letter, std::string_view text, bool utf8 = false);

// The same frame as a string, for callers and tests that do not keep a buffer.
std::string encodeFrame(char letter, std::string_view text, bool utf8 = false);

}  // namespace quellmark
