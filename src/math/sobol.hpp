// Quasi-random uniforms from an Owen-scrambled Sobol sequence.
//
// The generator: 256-dimensional Sobol points (published direction numbers, 32-bit
// resolution) with hash-based nested uniform (Owen) scrambling of every coordinate,
// keyed by a 32-bit seed and the dimension. The sampler folds a block number and
// the dimension's block of 256 into the seed, so that any number of dimensions is
// served, and keeps the result away from 0 and 1. A normal takes two consecutive
// dimensions of one point through the Box-Muller transform.
#pragma once

#include <cstdint>

namespace corvane {

// Coordinate `dimension` (below 256) of unscrambled Sobol point `index`, as a 32-bit
// binary fraction.
std::uint32_t sobol_point_bits(std::uint32_t index, std::uint32_t dimension);

// The scrambled coordinate in [0, 1) as a single-precision number.
float owen_scrambled_sobol(std::uint32_t index, std::uint32_t dimension, std::uint32_t seed);

// A uniform in [1e-12, 0.999999999999]; the same inputs always give the same number.
double sobol_uniform(std::uint32_t index, std::uint64_t dimension, std::uint64_t block, std::uint64_t seed);

// scale x sqrt(-2 ln u1) cos(2 pi u2), u1 and u2 the uniforms of point `point_index`
// at dimensions 2k and 2k + 1 (both the largest 64-bit value once k reaches 2^63),
// with block `high_bits`. A scale of -1 gives exactly the negated normal of +1.
double sobol_normal(std::uint64_t seed, std::uint32_t point_index, std::uint64_t dimension_index,
                    std::uint64_t high_bits, double scale);

}  // namespace corvane
