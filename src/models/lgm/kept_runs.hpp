// KeptRuns: runs of numbers copied once and read in place until cleared. Each run is
// put whole into a block reserved up front, a run that does not fit the current
// block's room going into the next, and blocks never grow past their reservation: so
// a kept run never moves, however many are kept after it, and a view of it stays
// valid until `clear`. Clearing keeps the blocks' room for the next runs.
#pragma once

#include <algorithm>
#include <cstddef>
#include <span>
#include <vector>

namespace corvane {

template <class T>
class KeptRuns {
public:
    // A copy of `values`, where it stays until `clear`.
    const T* add(std::span<const T> values) {
        std::vector<T>& block = block_with_room(values.size());
        const T* start = block.data() + block.size();
        block.insert(block.end(), values.begin(), values.end());
        return start;
    }

    void clear() {
        for (std::vector<T>& block : blocks_) block.clear();
        current_ = 0;
    }

private:
    static constexpr std::size_t block_numbers = std::size_t{1} << 14;

    std::vector<T>& block_with_room(std::size_t numbers) {
        while (current_ < blocks_.size()) {
            std::vector<T>& block = blocks_[current_];
            if (block.capacity() - block.size() >= numbers) return block;
            // An empty block holds no kept run, so it may take a larger reservation.
            if (block.empty()) {
                block.reserve(numbers);
                return block;
            }
            ++current_;
        }
        blocks_.emplace_back().reserve(std::max(numbers, block_numbers));
        return blocks_.back();
    }

    std::vector<std::vector<T>> blocks_;
    std::size_t current_ = 0;
};

}  // namespace corvane
