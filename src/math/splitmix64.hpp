// SplitMix64: a 64-bit counter advanced by the golden-ratio step and mixed into one
// well-spread output per step; it expands a 64-bit seed into key words.
#pragma once

#include <cstdint>

namespace corvane {

// Advances `state` and returns its mixed output.
inline std::uint64_t splitmix64_next(std::uint64_t& state) {
    state += 0x9E3779B97F4A7C15ull;
    std::uint64_t z = state;
    z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
    z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
    return z ^ (z >> 31);
}

}  // namespace corvane
