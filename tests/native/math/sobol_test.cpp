// Sobol points, the scrambled quasi-random sampler and its normals.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <vector>

#include "math/sobol.hpp"

namespace corvane {
namespace {

// Checks Sobol points in layers: raw 32-bit integers, scrambled floats in [0, 1), then the uniform
// and normal draws that take 64-bit seeds and dimensions. Raw points are compared with exact
// fractions, scrambled ones by stratification and by how rarely two streams agree. The uniform is
// tied to the scrambled sampler by working out the 32-bit seed and dimension it must pass down.
TEST(Sobol, FirstUnscrambledPoints) {
    // Points 0..7 of dimensions 0, 1 and 2 in index order.
    const double expected[3][8] = {
        {0, 0.5, 0.25, 0.75, 0.125, 0.625, 0.375, 0.875},
        {0, 0.5, 0.75, 0.25, 0.625, 0.125, 0.375, 0.875},
        {0, 0.5, 0.75, 0.25, 0.375, 0.875, 0.625, 0.125},
    };
    for (std::uint32_t d = 0; d < 3; ++d) {
        for (std::uint32_t i = 0; i < 8; ++i) {
            // The 32 bits are read as a binary fraction: 0x80000000 times 2^-32 is 0.5. The
            // scaling is exact in double, so equality needs no tolerance.
            EXPECT_EQ(sobol_point_bits(i, d) * 0x1p-32, expected[d][i]) << "dimension " << d << " point " << i;
        }
    }
}

TEST(Sobol, ScrambledPointsStayStratified) {
    for (std::uint32_t seed : {0u, 7u, 123456789u}) {
        for (std::uint32_t d : {0u, 1u, 5u, 100u, 255u}) {
            for (int k : {1, 4, 10}) {
                const std::uint32_t n = 1u << k;
                std::vector<bool> seen(n, false);
                for (std::uint32_t i = 0; i < n; ++i) {
                    const float u = owen_scrambled_sobol(i, d, seed);
                    ASSERT_GE(u, 0.0f);
                    ASSERT_LT(u, 1.0f);
                    // Scaling by a power of two is exact in float, so truncation gives the true
                    // cell: u = 0.75 with n = 16 falls in cell 12. The bounds asserted above keep
                    // the index inside seen.
                    const auto cell = static_cast<std::uint32_t>(u * static_cast<float>(n));
                    EXPECT_FALSE(seen[cell]) << "seed " << seed << " dimension " << d << " k " << k;
                    seen[cell] = true;
                }
            }
        }
    }
}

TEST(Sobol, SeedsAndDimensionsScrambleDifferently) {
    int same_seed = 0, same_dimension = 0;
    for (std::uint32_t i = 0; i < 64; ++i) {
        same_seed += owen_scrambled_sobol(i, 3, 1) == owen_scrambled_sobol(i, 3, 2);
        same_dimension += owen_scrambled_sobol(i, 0, 1) == owen_scrambled_sobol(i, 1, 1);
        EXPECT_EQ(owen_scrambled_sobol(i, 3, 1), owen_scrambled_sobol(i, 3, 1));
    }
    // A few chance matches among 64 points are allowed; an ignored seed would give 64.
    EXPECT_LT(same_seed, 4);
    EXPECT_LT(same_dimension, 4);
}

TEST(SobolUniform, FoldingAndClamping) {
    const std::uint64_t seed = 0x0123456789ABCDEFull;
    const std::uint64_t swapped = 0x89ABCDEF01234567ull;
    // The halves XOR to 0x88888888 in either order, so the swapped seed must draw the same values.
    const std::uint32_t folded = 0x01234567u ^ 0x89ABCDEFu;
    for (std::uint32_t i = 0; i < 32; ++i) {
        const double u = sobol_uniform(i, 3, 0, seed);
        EXPECT_GE(u, 1e-12);
        EXPECT_LE(u, 0.999999999999);
        EXPECT_EQ(u, static_cast<double>(owen_scrambled_sobol(i, 3, folded)));
        EXPECT_EQ(sobol_uniform(i, 7, 2, seed), sobol_uniform(i, 7, 2, swapped));
        // Dimension 256 is dimension 0 of the next block of 256, whose seed is the folded one plus
        // a constant, wrapping modulo 2^32.
        EXPECT_EQ(sobol_uniform(i, 256, 0, seed),
                  static_cast<double>(owen_scrambled_sobol(i, 0, folded + 0x9E3779B9u)));
        // Keeping only the low 32 bits would turn 2^40 into 0 and break this equality.
        EXPECT_EQ(sobol_uniform(i, 1, 0xFFFFFFFFull, seed), sobol_uniform(i, 1, 1ull << 40, seed));
        EXPECT_EQ(sobol_uniform(i, 0xFFFFFFFFull << 8, 0, seed), sobol_uniform(i, ~0ull & ~0xFFull, 0, seed));
    }
    // Dimensions in different blocks of 256 are not copies of each other.
    int same = 0;
    for (std::uint32_t i = 0; i < 64; ++i) same += sobol_uniform(i, 5, 0, seed) == sobol_uniform(i, 261, 0, seed);
    EXPECT_LT(same, 4);
}

TEST(SobolNormal, IsAntitheticInItsScale) {
    const struct {
        std::uint64_t seed;
        std::uint32_t point;
        std::uint64_t dimension, high;
    } rows[] = {{42, 0, 0, 0}, {42, 17, 3, 0}, {7, 65535, 100, 2}, {7, 3, ~std::uint64_t{0}, 1}};
    for (const auto& row : rows) {
        const double up = sobol_normal(row.seed, row.point, row.dimension, row.high, 1.0);
        EXPECT_TRUE(std::isfinite(up));
        // Flipping the sign of the scale must mirror the draw exactly, with no rounding
        // difference.
        EXPECT_EQ(sobol_normal(row.seed, row.point, row.dimension, row.high, -1.0), -up);
        EXPECT_EQ(sobol_normal(row.seed, row.point, row.dimension, row.high, 1.0), up);
    }
    // From 2^63 on, both dimensions are the largest 64-bit value.
    EXPECT_EQ(sobol_normal(7, 3, std::uint64_t{1} << 63, 1, 1.0), sobol_normal(7, 3, ~std::uint64_t{0}, 1, 1.0));
}

}  // namespace
}  // namespace corvane
