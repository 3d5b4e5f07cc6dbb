// Quasi-random uniforms from an Owen-scrambled Sobol sequence.
//
// The generator: 256-dimensional Sobol points (published direction numbers, 32-bit
// resolution) with hash-based nested uniform (Owen) scrambling of every coordinate,
// keyed by a 32-bit seed and the dimension. The sampler folds a block number and
// the dimension's block of 256 into the seed, so that any number of dimensions is
// served, and keeps the result away from 0 and 1.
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

}  // namespace corvane
