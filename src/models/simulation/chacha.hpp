// The ChaCha stream cipher as a random generator (Bernstein's original layout: a
// 256-bit key, a 64-bit block counter and a 64-bit stream number), with 12 rounds
// for the simulations. The key is expanded from a 64-bit seed by eight PCG32
// (XSH-RR) steps. Outputs are consecutive 32-bit keystream words; a 64-bit output
// takes two, the first as its low half.
#pragma once

#include <array>
#include <cstdint>

namespace corvane {

// The 16 keystream words of one block after `rounds` rounds (an even number).
std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                                           std::uint64_t stream, int rounds);

// The blocks of four counters on one key and stream, computed side by side: the
// same words as four calls of chacha_block.
std::array<std::array<std::uint32_t, 16>, 4> chacha_blocks4(const std::array<std::uint32_t, 8>& key,
                                                           const std::array<std::uint64_t, 4>& counters,
                                                           std::uint64_t stream, int rounds);

class ChaCha12 {
public:
    // Stream 0, block counter 0.
    explicit ChaCha12(const std::array<std::uint32_t, 8>& key) : key_(key) {}
    static ChaCha12 from_seed(std::uint64_t seed);

    std::uint32_t next_u32();
    std::uint64_t next_u64();
    // low + (high - low) m 2^-52 with m the top 52 bits of the next output,
    // redrawn while not below high.
    double uniform(double low, double high);

private:
    std::array<std::uint32_t, 8> key_;
    std::array<std::uint32_t, 16> block_{};
    std::uint64_t counter_ = 0;
    std::size_t index_ = 16;  // next unread word of block_
};

}  // namespace corvane
