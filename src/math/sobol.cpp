/*
 * Computes a uniform or normal number directly from a point index, a dimension and a seed. The set
 * bits of the index pick direction numbers that are XORed into a raw coordinate, a keyed hash
 * scrambles it, and its top 24 bits become the uniform. The only shared state is the direction
 * table, built on first use and then just read, so points can be asked for in any order.
 */
#include "math/sobol.hpp"

#include <algorithm>
#include <array>
#include <limits>

#include "foundation/errors/internal_fault.hpp"
#include "math/box_muller.hpp"
#include "math/sobol_direction_numbers.hpp"

namespace corvane {

namespace {

using sobol_detail::sobol_dimension_count;
using sobol_detail::sobol_dimensions;

constexpr int bits = 32;
using DirectionTable = std::array<std::array<std::uint32_t, bits>, sobol_dimension_count>;

// Direction numbers v_k = m_k / 2^k as 32-bit fractions. For k beyond the degree s:
// m_k = m_{k-s} ^ (m_{k-s} << s) ^ XOR over j = 1..s-1 of a_j * (m_{k-j} << j), where
// a_j are the inner coefficients of the polynomial.
DirectionTable make_directions() {
    DirectionTable table{};
    for (int d = 0; d < sobol_dimension_count; ++d) {
        const std::uint32_t polynomial = sobol_dimensions[d].polynomial;
        // The degree is the position of the highest set bit: 11 (binary 1011) gives 3.
        int degree = 0;
        while ((polynomial >> (degree + 1)) != 0) ++degree;
        std::array<std::uint64_t, bits + 1> m{};  // m[1..32]
        if (degree == 0) {
            // With all m_k equal to 1 the coordinate is the bit-reversed index: points 1, 2 and 3
            // land on 0.5, 0.25 and 0.75.
            for (int k = 1; k <= bits; ++k) m[k] = 1;
        } else {
            for (int k = 1; k <= degree; ++k) m[k] = sobol_dimensions[d].initial[k - 1];
            for (int k = degree + 1; k <= bits; ++k) {
                // For polynomial 11 and m_1..m_3 = 1, 3, 5, m_4 starts as 1 ^ 8 = 9; only j = 2
                // has its coefficient set, so 9 ^ (3 << 2) gives 5.
                std::uint64_t value = m[k - degree] ^ (m[k - degree] << degree);
                for (int j = 1; j < degree; ++j) {
                    if ((polynomial >> (degree - j)) & 1u) value ^= m[k - j] << j;
                }
                m[k] = value;
            }
        }
        for (int k = 1; k <= bits; ++k) table[d][k - 1] = static_cast<std::uint32_t>(m[k] << (bits - k));
    }
    return table;
}

const DirectionTable& directions() {
    // A local static is initialised once even when several threads make the first call together.
    static const DirectionTable table = make_directions();
    return table;
}

std::uint32_t reverse_bits(std::uint32_t x) {
    x = ((x >> 1) & 0x55555555u) | ((x & 0x55555555u) << 1);
    x = ((x >> 2) & 0x33333333u) | ((x & 0x33333333u) << 2);
    x = ((x >> 4) & 0x0F0F0F0Fu) | ((x & 0x0F0F0F0Fu) << 4);
    x = ((x >> 8) & 0x00FF00FFu) | ((x & 0x00FF00FFu) << 8);
    return (x >> 16) | (x << 16);
}

// Laine-Karras hash: on a bit-reversed number every output bit depends only on the
// input bits below it, which makes it a nested uniform scramble of the fraction.
std::uint32_t laine_karras_permutation(std::uint32_t x, std::uint32_t seed) {
    x += seed;
    // The multipliers must be even: bit i of the product then depends only on bits below i, and
    // the step can be undone. An odd one would clear the lowest bit for all inputs.
    x ^= x * 0x6c50b47cu;
    x ^= x * 0xb82f1e52u;
    x ^= x * 0xc7afe638u;
    x ^= x * 0x8d22f6e6u;
    return x;
}

// The hash carries influence from low bits to high ones, while a nested scramble needs the leading
// digits to steer the later ones; hence the reversal before and after. Under one seed, inputs that
// share their leading bits still share them afterwards.
std::uint32_t nested_uniform_scramble(std::uint32_t x, std::uint32_t seed) {
    return reverse_bits(laine_karras_permutation(reverse_bits(x), seed));
}

// A well-mixing 32-bit hash to derive a scramble seed per dimension.
std::uint32_t mix(std::uint32_t x) {
    x ^= x >> 16;
    x *= 0x7feb352du;
    x ^= x >> 15;
    x *= 0x846ca68bu;
    x ^= x >> 16;
    return x;
}

}  // namespace

std::uint32_t sobol_point_bits(std::uint32_t index, std::uint32_t dimension) {
    CORVANE_ASSERT(dimension < static_cast<std::uint32_t>(sobol_dimension_count),
                   "Sobol dimension must be below 256");
    const auto& v = directions()[dimension];
    std::uint32_t result = 0;
    // Index 5 (binary 101) gives v[0] ^ v[2], and index 0 gives 0.
    for (int k = 0; index != 0; ++k, index >>= 1) {
        if (index & 1u) result ^= v[k];
    }
    return result;
}

float owen_scrambled_sobol(std::uint32_t index, std::uint32_t dimension, std::uint32_t seed) {
    // mix maps 0 to 0, so without the added constant dimension 0 would leave the seed unaltered
    // before the outer mix.
    const std::uint32_t dimension_seed = mix(seed ^ mix(dimension + 0x68bc21ebu));
    const std::uint32_t x = nested_uniform_scramble(sobol_point_bits(index, dimension), dimension_seed);
    // 24 significant bits: exactly representable, strictly below 1.
    return static_cast<float>(x >> 8) * 0x1p-24f;
}

double sobol_uniform(std::uint32_t index, std::uint64_t dimension, std::uint64_t block, std::uint64_t seed) {
    constexpr std::uint64_t saturated = 0xFFFFFFFFu;
    const auto block32 = static_cast<std::uint32_t>(std::min(block, saturated));
    // Dimension 300 becomes table dimension 44 in group 1. Groups and blocks too large for 32 bits
    // are held at the maximum instead of wrapping round to small numbers.
    const auto high32 = static_cast<std::uint32_t>(std::min(dimension >> 8, saturated));
    std::uint32_t folded = static_cast<std::uint32_t>(seed) ^ static_cast<std::uint32_t>(seed >> 32);
    folded = folded + block32 * 0x85EBCA6Bu + high32 * 0x9E3779B9u;
    const float u = owen_scrambled_sobol(index, static_cast<std::uint32_t>(dimension % 256), folded);
    // A uniform of exactly 0 can occur and would make the Box-Muller logarithm infinite.
    double r = std::max(1e-12, static_cast<double>(u));
    r = std::min(0.999999999999, r);
    return r;
}

double sobol_normal(std::uint64_t seed, std::uint32_t point_index, std::uint64_t dimension_index,
                    std::uint64_t high_bits, double scale) {
    constexpr std::uint64_t saturated = std::numeric_limits<std::uint64_t>::max();
    std::uint64_t first = saturated;
    std::uint64_t second = saturated;
    // From 2^63 on, doubling would wrap round and reuse the low dimensions.
    if (dimension_index < (std::uint64_t{1} << 63)) {
        first = 2 * dimension_index;
        second = first + 1;
    }
    const double u1 = sobol_uniform(point_index, first, high_bits, seed);
    const double u2 = sobol_uniform(point_index, second, high_bits, seed);
    return scale * box_muller(u1, two_pi * u2);
}

}  // namespace corvane
