// Counting the leaves of the calling thread's tape, for tests that check which
// numbers a computation enters as inputs.
#pragma once

#include <cstddef>
#include <cstdint>

#include "ad/tape.hpp"

namespace corvane {

// The nodes without parents on the calling thread's tape: the registered inputs,
// and any constant that was needlessly entered as a leaf.
inline std::size_t tape_leaf_count() {
    const Tape& tape = this_thread_tape();
    std::size_t leaves = 0;
    for (std::size_t slot = 0; slot < tape.node_count(); ++slot) {
        if (tape.node(static_cast<std::uint32_t>(slot)).parent_count == 0) ++leaves;
    }
    return leaves;
}

}  // namespace corvane
