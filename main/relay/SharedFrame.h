// SPDX-License-Identifier: GPL-3.0-or-later
#pragma once

#include <cstddef>
#include <cstdlib>
#include <cstring>
#include <new>
#include <utility>

namespace quellmark {

// A frame as it goes out: built once, never changed, held by every queue it waits in. One
// allocation holds the count of its holders and its bytes. The relay runs on one thread, so the
// count is a plain number: a line to a thousand players is a thousand holders, and an atomic
// count would cost a locked instruction for each of them.
class SharedFrame
{
public:
    SharedFrame() = default;
    // A new frame holding a copy of size bytes at data.
    static SharedFrame copyOf(const char *data, std::size_t size)
    {
        void *memory = std::malloc(sizeof(Block) + size);
        if (!memory)
            throw std::bad_alloc();
        auto *block = static_cast<Block *>(memory);
        block->holders = 1;
        block->size = size;
        std::memcpy(block->bytes(), data, size);
        return SharedFrame(block);
    }

    SharedFrame(const SharedFrame &other) noexcept
        : block_(other.block_)
    {
        if (block_)
            ++block_->holders;
    }
    SharedFrame(SharedFrame &&other) noexcept
        : block_(std::exchange(other.block_, nullptr))
    { }
    SharedFrame &operator=(SharedFrame other) noexcept
    {
        std::swap(block_, other.block_);
        return *this;
    }
    ~SharedFrame() { reset(); }

    void reset() noexcept
    {
        if (block_ && --block_->holders == 0)
            std::free(block_);
        block_ = nullptr;
    }

    explicit operator bool() const { return block_ != nullptr; }
    const char *data() const { return block_->bytes(); }
    std::size_t size() const { return block_->size; }
    // How many hold it (0 for none).
    std::size_t holders() const { return block_ ? block_->holders : 0; }

private:
    struct Block
    {
        std::size_t holders;
        std::size_t size;
        char *bytes() { return reinterpret_cast<char *>(this + 1); }
    };
    explicit SharedFrame(Block *block)
        : block_(block)
    { }

    Block *block_ = nullptr;
};

}  // namespace quellmark
