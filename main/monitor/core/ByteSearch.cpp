// SPDX-License-Identifier: GPL-3.0-or-later
#include "ByteSearch.h"

#include <cstring>

#if defined(__SSE2__) || defined(_M_X64)
#include <emmintrin.h>
#define QUELLMARK_HAVE_SSE2 1
#endif

namespace quellmark {

namespace {

constexpr char Cr = '\r';
constexpr char Lf = '\n';

#ifdef QUELLMARK_HAVE_SSE2
int lowestBit(unsigned mask)
{
#if defined(__GNUC__) || defined(__clang__)
    return __builtin_ctz(mask);
#else
    int bit = 0;
    while (!(mask & 1u)) {
        mask >>= 1;
        ++bit;
    }
    return bit;
#endif
}
#endif

}  // namespace

std::size_t findStrayCr(std::string_view text, std::size_t from)
{
    const char *const data = text.data();
    const std::size_t size = text.size();
    std::size_t i = from;
#ifdef QUELLMARK_HAVE_SSE2
    // In CR LF text every line holds a CR, too many to visit one by one: 16 bytes at a time,
    // each compared with CR and its successor with LF and CR.
    const __m128i cr = _mm_set1_epi8(Cr);
    const __m128i lf = _mm_set1_epi8(Lf);
    while (i + 17 <= size) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i next = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + 1));
        const __m128i lineEnd = _mm_or_si128(_mm_cmpeq_epi8(next, lf), _mm_cmpeq_epi8(next, cr));
        const __m128i stray = _mm_andnot_si128(lineEnd, _mm_cmpeq_epi8(here, cr));
        const unsigned mask = static_cast<unsigned>(_mm_movemask_epi8(stray));
        if (mask)
            return i + static_cast<std::size_t>(lowestBit(mask));
        i += 16;
    }
#endif
    while (i < size) {
        const void *hit = std::memchr(data + i, Cr, size - i);
        if (!hit)
            return std::string_view::npos;
        i = static_cast<std::size_t>(static_cast<const char *>(hit) - data);
        if (i + 1 == size || (data[i + 1] != Lf && data[i + 1] != Cr))
            return i;
        ++i;
    }
    return std::string_view::npos;
}

std::size_t findBytes(std::string_view text, std::string_view needle, std::size_t from)
{
    const char *const data = text.data();
    const std::size_t size = text.size();
    const std::size_t length = needle.size();
    if (length > size)
        return std::string_view::npos;
    const std::size_t last = size - length;  // the last position where needle fits
    // Candidates are positions holding the needle's first byte and, at the right distance, its
    // last byte that is not a blank: blanks are the commonest bytes of text and filter little.
    std::size_t second = length - 1;
    while (second > 0 && needle[second] == ' ')
        --second;
    std::size_t i = from;
#ifdef QUELLMARK_HAVE_SSE2
    const __m128i firstByte = _mm_set1_epi8(needle[0]);
    const __m128i secondByte = _mm_set1_epi8(needle[second]);
    while (i + 15 <= last) {
        const __m128i here = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i));
        const __m128i there = _mm_loadu_si128(reinterpret_cast<const __m128i *>(data + i + second));
        unsigned mask = static_cast<unsigned>(
            _mm_movemask_epi8(_mm_and_si128(_mm_cmpeq_epi8(here, firstByte), _mm_cmpeq_epi8(there, secondByte))));
        while (mask) {
            const std::size_t at = i + static_cast<std::size_t>(lowestBit(mask));
            if (std::memcmp(data + at, needle.data(), length) == 0)
                return at;
            mask &= mask - 1;
        }
        i += 16;
    }
#endif
    const char first = needle[0];
    while (i <= last) {
        const void *hit = std::memchr(data + i, first, last - i + 1);
        if (!hit)
            return std::string_view::npos;
        i = static_cast<std::size_t>(static_cast<const char *>(hit) - data);
        if (std::memcmp(data + i + 1, needle.data() + 1, length - 1) == 0)
            return i;
        ++i;
    }
    return std::string_view::npos;
}

}  // namespace quellmark
