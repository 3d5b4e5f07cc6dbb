// The normals of the LGM paths keyed by more than their step and factor: the own
// normals of the integrals and of their points, from the pair's row of a shared
// table where it holds them, else drawn from a counter-based generator keyed by the
// model's seed, the path pair and the key, so that no run's choice of integrals
// moves another normal.
#include <array>
#include <cstdint>
#include <span>
#include <vector>

#include "ad/path_loop.hpp"
#include "foundation/errors/internal_fault.hpp"
#include "math/box_muller.hpp"
#include "math/splitmix64.hpp"
#include "models/lgm/lgm_path_stepper.hpp"
#include "models/lgm/normal_keys.hpp"
#include "models/simulation/chacha.hpp"

namespace corvane {

CORVANE_PATH_LOOP
double LgmPathStepper::keyed_normal(std::uint64_t key, std::uint16_t pair_low, std::uint64_t pair_high,
                                    double sign) const {
    // An own normal's key is its step ordinal: the row keeps those below the table's
    // steps times its width.
    const PairNormalTable* table = core_.description().normal_table();
    if (table != nullptr && key < table->steps() * table->factors()) {
        if (const double* row = normal_row(pair_low, pair_high)) {
            return sign * row[lgm_normals::own_place(table->steps(), table->factors(), key)];
        }
    }
    return drawn_keyed_normal(key, pair_low, pair_high, sign);
}

namespace {

// A counter-based generator, keyed by the model's seed, the path pair and the
// normal's key: the Sobol dimensions all serve the steps' own normals (a second
// scramble of the same coordinate would only be a function of it), and these
// normals must not move them, whichever integrals a run asks for. The generator's
// key, from the seed:
std::array<std::uint32_t, 8> keyed_normal_words(std::uint64_t seed) {
    std::array<std::uint32_t, 8> words{};
    std::uint64_t state = seed ^ 0x5851F42D4C957F2Dull;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        const std::uint64_t z = splitmix64_next(state);
        words[i] = static_cast<std::uint32_t>(z);
        words[i + 1] = static_cast<std::uint32_t>(z >> 32);
    }
    return words;
}

// The normal of a key's block: Box-Muller on the open unit numbers of its first two
// 64-bit words.
double normal_of_block(const std::array<std::uint32_t, 16>& block, double sign) {
    const auto open_unit = [](std::uint32_t low, std::uint32_t high) {
        const std::uint64_t bits = ((static_cast<std::uint64_t>(high) << 32) | low) >> 11;
        return (static_cast<double>(bits) + 0.5) * 0x1p-53;
    };
    const double u1 = open_unit(block[0], block[1]);
    const double u2 = open_unit(block[2], block[3]);
    return sign * box_muller(u1, two_pi * u2);
}

}  // namespace

CORVANE_PATH_LOOP
double LgmPathStepper::drawn_keyed_normal(std::uint64_t key, std::uint16_t pair_low, std::uint64_t pair_high,
                                          double sign) const {
    const std::uint64_t pair = lgm_normals::pair_of(pair_low, pair_high);
    return normal_of_block(chacha_block(keyed_normal_words(core_.seed()), key, pair, 12), sign);
}

void LgmPathStepper::draw_keyed_normals(std::span<const std::uint64_t> keys, std::uint16_t pair_low,
                                        std::uint64_t pair_high, double sign, std::span<double> out) const {
    CORVANE_ASSERT(out.size() == keys.size(), "keyed normals drawn into a list of another size");
    const std::array<std::uint32_t, 8> words = keyed_normal_words(core_.seed());
    const std::uint64_t pair = lgm_normals::pair_of(pair_low, pair_high);
    std::size_t i = 0;
    for (; i + 4 <= keys.size(); i += 4) {
        const auto blocks = chacha_blocks4(words, {keys[i], keys[i + 1], keys[i + 2], keys[i + 3]}, pair, 12);
        for (std::size_t lane = 0; lane < 4; ++lane) out[i + lane] = normal_of_block(blocks[lane], sign);
    }
    for (; i < keys.size(); ++i) out[i] = normal_of_block(chacha_block(words, keys[i], pair, 12), sign);
}


}  // namespace corvane
