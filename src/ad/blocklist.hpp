// BlockList: an arena of fixed-size blocks whose elements never move. Position i
// lives in block i / BlockSize at offset i % BlockSize for the life of the list;
// truncate and clear only shorten the live length and keep every block allocated,
// so a list that has reached a size records again without allocating.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {

template <class T, std::size_t BlockSize>
class BlockList {
    static_assert(std::is_trivially_destructible_v<T>, "dropping an element must cost nothing");
    static_assert((BlockSize & (BlockSize - 1)) == 0, "block size must be a power of two");

public:
    static constexpr std::size_t block_size = BlockSize;

    BlockList() = default;
    BlockList(const BlockList&) = delete;
    BlockList& operator=(const BlockList&) = delete;

    std::size_t size() const { return len_; }
    std::size_t block_count() const { return blocks_.size(); }

    T& operator[](std::size_t i) { return blocks_[i / BlockSize][i % BlockSize]; }
    const T& operator[](std::size_t i) const { return blocks_[i / BlockSize][i % BlockSize]; }

    // Stores the element at the end and returns its stable address; allocates a block
    // only when the first element of a new block range is pushed.
    T& push(const T& element) {
        const std::size_t b = len_ / BlockSize;
        if (b == blocks_.size()) blocks_.emplace_back(new T[BlockSize]);
        T& slot = blocks_[b][len_ % BlockSize];
        slot = element;
        ++len_;
        return slot;
    }

    // Appends an element whose contents the caller writes.
    T& push_uninitialized() {
        const std::size_t b = len_ / BlockSize;
        if (b == blocks_.size()) [[unlikely]] grow();
        T& slot = blocks_[b][len_ % BlockSize];
        ++len_;
        return slot;
    }

    // Appends up to `count` elements whose contents the caller writes, as many as the
    // block at the end holds (a fresh block when it is full), and returns them: a
    // caller appending a long run writes it a block at a time.
    std::span<T> push_run_uninitialized(std::size_t count) {
        const std::size_t b = len_ / BlockSize;
        if (b == blocks_.size()) grow();
        const std::size_t offset = len_ % BlockSize;
        const std::size_t taken = count < BlockSize - offset ? count : BlockSize - offset;
        len_ += taken;
        return {blocks_[b].get() + offset, taken};
    }
    // Pointer to the contiguous run holding position i (the rest of its block).
    T* block_data(std::size_t i) { return blocks_[i / BlockSize].get(); }

    void truncate(std::size_t mark) {
        if (mark > len_) {
            raise_internal_fault("mark " + std::to_string(mark) + " exceeds len " +
                                 std::to_string(len_));
        }
        len_ = mark;
    }

    void clear() { len_ = 0; }
    // Allocates the first block ahead of the first push.
    void reserve_first_block() {
        if (blocks_.empty()) grow();
    }
    // Empties the list and frees its blocks.
    void release() {
        len_ = 0;
        blocks_.clear();
        blocks_.shrink_to_fit();
    }

private:
    void grow() { blocks_.emplace_back(new T[BlockSize]); }

    std::vector<std::unique_ptr<T[]>> blocks_;
    std::size_t len_ = 0;
};

}  // namespace corvane
