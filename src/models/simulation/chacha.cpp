/*
 * Computes ChaCha blocks, singly or four at a time, and draws random numbers from them. The rounds
 * are templates over the word type, so the single block and the four-lane form run the same steps.
 * ChaCha12 expands a 64-bit seed into a key, hands out the 16 words of a block one by one and
 * computes the next block when they run out. Its 64-bit and uniform draws consume that same word
 * stream, so the order of calls decides which numbers each one gets.
 */
#include "models/simulation/chacha.hpp"

#include <bit>

namespace corvane {

namespace {

// One word of four blocks: each operation of a quarter round acts on the four at once.
using Lanes = std::uint32_t __attribute__((vector_size(16)));

[[gnu::always_inline]] inline std::uint32_t rotate_left(std::uint32_t x, int n) { return std::rotl(x, n); }
// Needs n from 1 to 31, since n = 0 would shift a 32-bit lane by 32, which is undefined; the
// quarter round passes 16, 12, 8 and 7.
[[gnu::always_inline]] inline Lanes rotate_left(Lanes x, int n) { return (x << n) | (x >> (32 - n)); }

// Inlined: a block is 96 of these, and a path draws one block per normal.
template <class Word>
[[gnu::always_inline]] inline void quarter_round(std::array<Word, 16>& x, int a, int b, int c, int d) {
    // Each step reads what the one before it wrote, so the order is fixed.
    x[a] += x[b];
    x[d] = rotate_left(x[d] ^ x[a], 16);
    x[c] += x[d];
    x[b] = rotate_left(x[b] ^ x[c], 12);
    x[a] += x[b];
    x[d] = rotate_left(x[d] ^ x[a], 8);
    x[c] += x[d];
    x[b] = rotate_left(x[b] ^ x[c], 7);
}

// `rounds` rounds (an even number) on the state x: a column round, then a diagonal one.
template <class Word>
[[gnu::always_inline]] inline void mix_rounds(std::array<Word, 16>& x, int rounds) {
    for (int r = 0; r < rounds; r += 2) {
        // The four calls of a half touch separate words and could run in any order among
        // themselves, but the diagonal half must follow the column half.
        quarter_round(x, 0, 4, 8, 12);
        quarter_round(x, 1, 5, 9, 13);
        quarter_round(x, 2, 6, 10, 14);
        quarter_round(x, 3, 7, 11, 15);
        quarter_round(x, 0, 5, 10, 15);
        quarter_round(x, 1, 6, 11, 12);
        quarter_round(x, 2, 7, 8, 13);
        quarter_round(x, 3, 4, 9, 14);
    }
}

Lanes same_in_lanes(std::uint32_t word) { return Lanes{word, word, word, word}; }

}  // namespace

std::array<std::uint32_t, 16> chacha_block(const std::array<std::uint32_t, 8>& key, std::uint64_t counter,
                                           std::uint64_t stream, int rounds) {
    // "expand 32-byte k"
    std::array<std::uint32_t, 16> input = {0x61707865u, 0x3320646eu, 0x79622d32u, 0x6b206574u};
    for (int i = 0; i < 8; ++i) input[4 + i] = key[i];
    input[12] = static_cast<std::uint32_t>(counter);
    input[13] = static_cast<std::uint32_t>(counter >> 32);
    input[14] = static_cast<std::uint32_t>(stream);
    input[15] = static_cast<std::uint32_t>(stream >> 32);
    std::array<std::uint32_t, 16> x = input;
    mix_rounds(x, rounds);
    // The rounds alone can be run backwards; adding the input back is what keeps the key from
    // being recovered from a block.
    for (int i = 0; i < 16; ++i) x[i] += input[i];
    return x;
}

std::array<std::array<std::uint32_t, 16>, 4> chacha_blocks4(const std::array<std::uint32_t, 8>& key,
                                                           const std::array<std::uint64_t, 4>& counters,
                                                           std::uint64_t stream, int rounds) {
    std::array<Lanes, 16> input{same_in_lanes(0x61707865u), same_in_lanes(0x3320646eu), same_in_lanes(0x79622d32u),
                                same_in_lanes(0x6b206574u)};
    for (int i = 0; i < 8; ++i) input[4 + i] = same_in_lanes(key[i]);
    // The lanes differ in the counter words alone, and the four counters need not be consecutive.
    for (int lane = 0; lane < 4; ++lane) {
        input[12][lane] = static_cast<std::uint32_t>(counters[lane]);
        input[13][lane] = static_cast<std::uint32_t>(counters[lane] >> 32);
    }
    input[14] = same_in_lanes(static_cast<std::uint32_t>(stream));
    input[15] = same_in_lanes(static_cast<std::uint32_t>(stream >> 32));
    std::array<Lanes, 16> x = input;
    mix_rounds(x, rounds);
    std::array<std::array<std::uint32_t, 16>, 4> blocks{};
    for (int i = 0; i < 16; ++i) {
        const Lanes word = x[i] + input[i];
        // Turns words of four lanes back into blocks: blocks[2] equals chacha_block for
        // counters[2].
        for (int lane = 0; lane < 4; ++lane) blocks[lane][i] = word[lane];
    }
    return blocks;
}

ChaCha12 ChaCha12::from_seed(std::uint64_t seed) {
    std::array<std::uint32_t, 8> key{};
    std::uint64_t s = seed;
    for (std::uint32_t& word : key) {
        // One step, modulo 2^64, of a linear congruential generator per key word; the state is
        // then folded to 32 bits and rotated by its top five bits, 0 to 31. Any change here
        // changes every sequence drawn from a given seed.
        s = s * 6364136223846793005ull + 11634580027462260723ull;
        const auto xorshifted = static_cast<std::uint32_t>(((s >> 18) ^ s) >> 27);
        word = std::rotr(xorshifted, static_cast<int>(s >> 59));
    }
    return ChaCha12(key);
}

std::uint32_t ChaCha12::next_u32() {
    if (index_ == 16) {
        block_ = chacha_block(key_, counter_++, 0, 12);
        index_ = 0;
    }
    return block_[index_++];
}

std::uint64_t ChaCha12::next_u64() {
    // Separate statements fix the low word as the first drawn; within one expression the order of
    // the two calls would be unspecified.
    const std::uint64_t low = next_u32();
    const std::uint64_t high = next_u32();
    return (high << 32) | low;
}

double ChaCha12::uniform(double low, double high) {
    const double scale = high - low;
    for (;;) {
        // The top 52 bits times 2^-52 give a fraction from 0 to 1 - 2^-52, held exactly in a
        // double.
        const double fraction = static_cast<double>(next_u64() >> 12) * 0x1p-52;
        const double value = fraction * scale + low;
        // Rounding in the line above can land on high itself, so such a value is drawn again. The
        // caller must pass low < high: with equal bounds no value qualifies and the loop does not
        // end.
        if (value < high) return value;
    }
}

}  // namespace corvane
