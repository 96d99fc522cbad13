// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <string_view>

// The searches that the dump reader runs over every byte of a dump, tuned for long buffers.
namespace quellmark {

// The position of the first CR at or after from that is followed by neither LF nor CR (a CR as
// the last byte counts), or npos. Where there is none, every run of CRs ends at an LF.
std::size_t findStrayCr(std::string_view text, std::size_t from = 0);

// The position of the first occurrence of needle at or after from, or npos. needle must not be
// empty.
std::size_t findBytes(std::string_view text, std::string_view needle, std::size_t from = 0);

}  // namespace quellmark
