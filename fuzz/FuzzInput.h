// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

// What the fuzz targets share: a property check that libFuzzer records as a crash, and pieces
// of the input in blocks of their own size.
#include <cstddef>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string_view>

namespace fuzz {

// A property that does not hold is a finding like any crash: aborting makes libFuzzer save the
// input and the stack, and the message says which property it was.
[[noreturn]] inline void fail(const char *what, const char *file, int line)
{
    std::fprintf(stderr, "%s:%d: property does not hold: %s\n", file, line, what);
    std::abort();
}

#define FUZZ_CHECK(condition) ((condition) ? void(0) : ::fuzz::fail(#condition, __FILE__, __LINE__))

// A copy of some bytes in a heap block of exactly their size. A piece handed out as a view into
// the whole input has readable bytes after it, so ASan would miss a read past its end; in a block
// of its own such a read is reported.
class ExactCopy
{
public:
    explicit ExactCopy(std::string_view bytes)
        : size_(bytes.size())
        , data_(new char[bytes.size()])
    {
        if (size_ > 0)
            std::memcpy(data_.get(), bytes.data(), size_);
    }

    std::string_view view() const { return std::string_view(data_.get(), size_); }

private:
    std::size_t size_;
    std::unique_ptr<char[]> data_;
};

}  // namespace fuzz
