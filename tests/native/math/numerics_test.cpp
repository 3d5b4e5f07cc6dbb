// Normal distribution, the loop exponential, FFT, Cholesky factor and LU solve.
#include <gtest/gtest.h>

#include <bit>
#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <random>
#include <vector>

#include "ad/forward.hpp"
#include "math/fft.hpp"
#include "math/linalg/cholesky.hpp"
#include "math/linalg/lu.hpp"
#include "math/loop_exp.hpp"
#include "math/normal_distribution.hpp"
#include "tape_leaves.hpp"

namespace corvane {
namespace {

// Compares plain and active values with reference numbers. A tolerance of 0.0 demands the exact
// double, as in the centre and beyond the cut-off, and the one at -8 is tiny because the value
// itself is about 6e-16.
TEST(NormalCdf, Values) {
    struct Row {
        double x;
        double expected;
        double tolerance;
    };
    const Row rows[] = {
        {0.0, 0.5, 0.0},
        {1.96, 0.9750021048517795, 1e-16},
        {-1.96, 0.0249978951482204, 1e-16},
        {-8.0, 6.2209605e-16, 1e-22},
        {37.0000001, 1.0, 0.0},
        {-40.0, 0.0, 0.0},
    };
    stop_recording();
    for (const Row& row : rows) {
        EXPECT_NEAR(normal_cdf(row.x), row.expected, row.tolerance) << row.x;
        EXPECT_NEAR(normal_cdf(DualFwd(row.x)).v(), row.expected, row.tolerance) << row.x;
    }
    // Both tails must add up to one, which ties the branches for positive and negative arguments
    // together.
    for (double x : {0.3, 1.2, 5.0, 7.5, 20.0}) EXPECT_NEAR(normal_cdf(x) + normal_cdf(-x), 1.0, 1e-15);
    EXPECT_GT(normal_cdf(37.0), 0.0);
    EXPECT_LT(normal_cdf(-37.0), 1e-290);
}

// Checks the recorded derivative against a central difference, then the flat region past the
// cut-off, then a call made off the tape.
TEST(NormalCdf, SweepFollowsTheFormula) {
    for (double x : {-9.0, -1.3, 0.0, 0.4, 2.5, 7.2}) {
        start_recording();
        const DualFwd input = DualFwd::variable(x);
        const DualFwd y = normal_cdf(input);
        stop_recording();
        // The leaf count is 1 for each x only if start_recording begins with an empty tape and the
        // formula's constants are not recorded as inputs.
        EXPECT_EQ(tape_leaf_count(), 1u) << x << ": the input is the only leaf";
        ASSERT_TRUE(y.backward().ok());
        const double h = 1e-6;
        const double fd = (normal_cdf(x + h) - normal_cdf(x - h)) / (2 * h);
        EXPECT_NEAR(input.adjoint().value(), fd, 1e-8) << x;
    }
    // Beyond the cut-off the value is flat: a constant, recorded nowhere, that adds
    // nothing to a derivative taken through it.
    for (const double x : {38.0, -38.0}) {
        start_recording();
        const DualFwd far = DualFwd::variable(x);
        const std::size_t before = tape_node_count();
        const DualFwd limit = normal_cdf(far);
        EXPECT_EQ(tape_node_count(), before) << x;
        EXPECT_EQ(limit.value(), x > 0.0 ? 1.0 : 0.0);
        EXPECT_FALSE(limit.has_node());
        // The constant limit is added to its own input, so the derivative must be exactly 1, with
        // nothing from the limit.
        const DualFwd through = far + limit;
        ASSERT_TRUE(through.backward().ok());
        EXPECT_EQ(far.adjoint().value(), 1.0) << x;
        stop_recording();
        clear_tape();
    }
    // Recording is off here, so an active call must leave no node behind.
    const std::size_t count = tape_node_count();
    EXPECT_FALSE(normal_cdf(DualFwd(0.5)).has_node());
    EXPECT_EQ(tape_node_count(), count);
}

// Off the tape the active cdf takes the plain function's route: its value must be
// the recorded value to the bit, on both sides of the tail switch and the cut-off.
TEST(NormalCdf, ValueIsTheSameOnAndOffTheTape) {
    std::vector<double> xs{0.0, -0.0, 7.071067811865475, -7.071067811865475, 37.0, -37.0, 1e-300};
    // A fixed seed repeats the same arguments on each run with a given standard library.
    std::mt19937_64 random(5);
    std::uniform_real_distribution<double> uniform(-40.0, 40.0);
    for (int k = 0; k < 20000; ++k) xs.push_back(uniform(random));
    for (const double x : xs) {
        start_recording();
        const double recorded = normal_cdf(DualFwd::variable(x)).v();
        stop_recording();
        // Dropping the tape each round keeps it from growing over some twenty thousand arguments.
        clear_tape();
        const double plain = normal_cdf(x);
        // Comparing bit patterns also tells 0.0 from -0.0 and leaves no room for a last-digit
        // difference.
        EXPECT_EQ(std::bit_cast<std::uint64_t>(normal_cdf(DualFwd(x)).v()), std::bit_cast<std::uint64_t>(plain)) << x;
        EXPECT_EQ(std::bit_cast<std::uint64_t>(recorded), std::bit_cast<std::uint64_t>(plain)) << x;
    }
}

// Within one unit in the last place of the system's exp over the whole range it
// covers, its ends and the reduction's boundaries included; outside it, it says so.
TEST(LoopExp, AgreesWithExpToAnUlpWhereItHolds) {
    // For doubles of the same sign the bit patterns, read as integers, run in the order of the
    // values, and neighbours differ by 1. The difference is therefore the distance in
    // representable steps. That suits exponentials, which are positive.
    const auto ulps = [](double a, double b) {
        const std::int64_t x = std::bit_cast<std::int64_t>(a);
        const std::int64_t y = std::bit_cast<std::int64_t>(b);
        return x > y ? x - y : y - x;
    };
    std::vector<double> arguments{0.0, -0.0, 1e-300, -1e-300, 1e-17, 1.0, -1.0, 0.5 * std::log(2.0),
                                  -0.5 * std::log(2.0), 708.0, 709.0, -708.0, -707.5, 0.03, -0.25};
    std::mt19937_64 random(11);
    // One wide interval would hardly ever sample near zero: of 20000 draws over 708 either way,
    // fewer than one is expected within 0.01. The narrower scales fill that in.
    for (const double scale : {0.01, 1.0, 30.0, 708.0}) {
        std::uniform_real_distribution<double> uniform(-scale, std::min(scale, 709.0));
        for (int k = 0; k < 20000; ++k) arguments.push_back(uniform(random));
    }
    for (const double a : arguments) {
        ASSERT_TRUE(loop_exp_covers(a)) << a;
        const double value = loop_exp(a);
        // Rules out zero, subnormals, infinity and NaN, so that a distance of one step has its
        // usual relative size.
        ASSERT_TRUE(std::isnormal(value)) << a;
        EXPECT_LE(ulps(value, std::exp(a)), 1) << a;
    }
    // Both sides just past the ends must be refused, as must NaN. At -708.5 the exponential is
    // about 2.0e-308, already below the smallest normal double.
    for (const double a : {-708.5, 709.5, -1e4, 1e4, std::nan("")}) EXPECT_FALSE(loop_exp_covers(a)) << a;
}

TEST(Fft, KnownTransformsAndRoundTrip) {
    using C = std::complex<double>;
    std::vector<C> impulse{1, 0, 0, 0};
    ASSERT_TRUE(fft_in_place(impulse, true).ok());
    for (const C& z : impulse) EXPECT_EQ(z, C(1, 0));

    // A unit at index 1 becomes 1, -i, -1, i. This fixes the sign of the forward exponent and
    // shows that the output is in natural order.
    std::vector<C> shifted{0, 1, 0, 0};
    ASSERT_TRUE(fft_in_place(shifted, true).ok());
    const C expected[] = {{1, 0}, {0, -1}, {-1, 0}, {0, 1}};
    for (int i = 0; i < 4; ++i) {
        EXPECT_NEAR(shifted[i].real(), expected[i].real(), 1e-15);
        EXPECT_NEAR(shifted[i].imag(), expected[i].imag(), 1e-15);
    }

    const std::vector<C> input{{1, 2}, {-0.5, 0.25}, {3, -1}, {0.75, 0}, {2, 2}, {-1, 1}, {0, 0.5}, {1.5, -2}};
    std::vector<C> twice = input;
    ASSERT_TRUE(fft_in_place(twice, true).ok());
    // This backward transform does not scale, so the round trip multiplies by the length, 8.
    ASSERT_TRUE(fft_in_place(twice, false).ok());
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_NEAR(twice[i].real(), 8.0 * input[i].real(), 1e-13);
        EXPECT_NEAR(twice[i].imag(), 8.0 * input[i].imag(), 1e-13);
    }

    start_recording();
    std::vector<ComplexDual> active;
    for (const C& z : input) {
        active.push_back({DualFwd(z.real()), DualFwd::variable(z.imag())});
    }
    // Copied before the transform overwrites the vector, to keep hold of the input's node for the
    // sweep below.
    const DualFwd first_im = active[0].im;
    const std::size_t before = tape_node_count();
    ASSERT_TRUE(fft_in_place_dual(active, true).ok());
    // Ten nodes per butterfly (twiddles are constants), six where the twiddle is
    // (1, 0): one butterfly per block of each stage, 4 + 2 + 1 of the 12.
    EXPECT_EQ(tape_node_count(), before + 10 * (12 - 7) + 6 * 7) << "nodes per butterfly";
    // Unlike the plain backward transform above, this inverse divides by the length and gives the
    // input back unscaled.
    ASSERT_TRUE(ifft_in_place_dual(active).ok());
    for (std::size_t i = 0; i < input.size(); ++i) {
        EXPECT_NEAR(active[i].re.v(), input[i].real(), 1e-14);
        EXPECT_NEAR(active[i].im.v(), input[i].imag(), 1e-14);
    }
    // The round trip is the identity, so the derivative of this output with respect to its own
    // input is 1.
    ASSERT_TRUE(active[0].im.backward().ok());
    EXPECT_NEAR(first_im.adjoint().value(), 1.0, 1e-14);
    stop_recording();
}

// The sweep from each output part gives the row of the DFT matrix: d Re X_k / d x_j
// = (cos, sin)(2 pi jk / n) for (re, im) of x_j, d Im X_k / d x_j = (-sin, cos).
TEST(Fft, SweepsGiveTheTransformMatrix) {
    constexpr std::size_t n = 8;
    for (std::size_t k = 0; k < n; ++k) {
        for (const bool real_part : {true, false}) {
            start_recording();
            std::vector<ComplexDual> values;
            for (std::size_t j = 0; j < n; ++j) {
                // The transform is linear, so its derivatives do not depend on the values chosen
                // here.
                values.push_back({DualFwd::variable(0.1 * j), DualFwd::variable(1.0 - 0.2 * j)});
            }
            // The copies share the nodes of the inputs; without them the in-place transform would
            // leave no way to read their adjoints.
            const std::vector<ComplexDual> inputs = values;
            ASSERT_TRUE(fft_in_place_dual(values, true).ok());
            // Each sweep starts from one output part on a fresh recording. For k = 1 and j = 2 the
            // angle is pi / 2, so the real part's derivatives are 0 and 1.
            ASSERT_TRUE((real_part ? values[k].re : values[k].im).backward().ok());
            for (std::size_t j = 0; j < n; ++j) {
                const double angle = 2.0 * std::numbers::pi * static_cast<double>(j * k) / n;
                const double d_re = real_part ? std::cos(angle) : -std::sin(angle);
                const double d_im = real_part ? std::sin(angle) : std::cos(angle);
                EXPECT_NEAR(inputs[j].re.adjoint().value(), d_re, 1e-14) << k << " " << j << " " << real_part;
                EXPECT_NEAR(inputs[j].im.adjoint().value(), d_im, 1e-14) << k << " " << j << " " << real_part;
            }
            stop_recording();
        }
    }
}

TEST(Fft, InverseScalingRecordsNoLeaf) {
    start_recording();
    std::vector<ComplexDual> values;
    for (int j = 0; j < 4; ++j) values.push_back({DualFwd::variable(0.5 * j), DualFwd::variable(1.0 - j)});
    ASSERT_TRUE(ifft_in_place_dual(values).ok());
    stop_recording();
    // Four complex inputs make eight leaves; the scaling by 1 / 4 must not add a ninth.
    EXPECT_EQ(tape_leaf_count(), 8u);
}

TEST(Fft, LengthRules) {
    for (std::size_t n : {3, 6, 12}) {
        std::vector<std::complex<double>> values(n, {1.0, 2.0});
        const Result<void> r = fft_in_place(values, true);
        ASSERT_FALSE(r.ok());
        EXPECT_EQ(r.error().to_string(), "Invalid value error: FFT length must be a power of two");
        // A refused length must be reported before the data is touched.
        EXPECT_EQ(values[0], std::complex<double>(1.0, 2.0));
        std::vector<ComplexDual> active(n, {DualFwd(1.0), DualFwd(2.0)});
        EXPECT_EQ(fft_in_place_dual(active, false).error().message(), "FFT length must be a power of two");
        EXPECT_EQ(ifft_in_place_dual(active).error().message(), "IFFT length must be a power of two");
    }
    start_recording();
    // One is a power of two but has no butterflies, so the value passes through and, with constant
    // inputs, nothing is recorded.
    std::vector<ComplexDual> single{{DualFwd(2.0), DualFwd(3.0)}};
    ASSERT_TRUE(fft_in_place_dual(single, true).ok());
    ASSERT_TRUE(ifft_in_place_dual(single).ok());
    EXPECT_EQ(single[0].re.v(), 2.0);
    EXPECT_EQ(tape_node_count(), 0u);
    stop_recording();
}

// Covers regular, singular and empty matrices; only the lower triangle is read.
TEST(Cholesky, Examples) {
    struct Row {
        Matrix a;
        Matrix expected;
    };
    // A zero pivot is accepted if the column below it is zero as well, and the factor's column is
    // then zero. In the row with 99, the entries are sqrt(4) = 2, 2 / 2 = 1 and sqrt(5 - 1) = 2.
    const Row rows[] = {
        {{{1, 0.5}, {0.5, 1}}, {{1, 0}, {0.5, std::sqrt(0.75)}}},
        {{{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}, {{1, 0, 0}, {0, 1, 0}, {0, 0, 1}}},
        {{{1, 1}, {1, 1}}, {{1, 0}, {1, 0}}},  // singular but positive semi-definite
        {{{0, 0, 0}, {0, 1, 0}, {0, 0.5, 1}}, {{0, 0, 0}, {0, 1, 0}, {0, 0.5, std::sqrt(0.75)}}},
        {{{4, 99}, {2, 5}}, {{2, 0}, {1, 2}}},  // the upper triangle is ignored
        {{}, {}},
    };
    for (const Row& row : rows) {
        const Matrix l = cholesky_factor(row.a).take();
        ASSERT_EQ(l.size(), row.expected.size());
        for (std::size_t i = 0; i < l.size(); ++i) {
            for (std::size_t j = 0; j < l.size(); ++j) EXPECT_NEAR(l[i][j], row.expected[i][j], 1e-15);
        }
    }
    // Rows of unequal length raise InternalFault, whereas a matrix that is not positive
    // semi-definite comes back as an error result.
    EXPECT_THROW((void)cholesky_factor({{1, 0}, {0.5}}), InternalFault);
}

TEST(Cholesky, RefusesMatricesThatAreNotPositiveSemiDefinite) {
    // In the first matrix the second pivot is 1 - 2 * 2 = -3. A pivot of -1e-6 is refused as well,
    // not rounded up to zero.
    const Matrix refused[] = {
        {{1, 0}, {2, 1}},                      // eigenvalues 3 and -1
        {{0, 0}, {0.5, 1}},                    // a zero pivot over a non-zero column
        {{1, 0, 0}, {0.9, 1, 0}, {-0.9, 0.9, 1}},  // every pair admissible, the whole not
        {{-1e-6}},
        {{1, 0}, {std::nan(""), 1}},
    };
    for (const Matrix& a : refused) {
        const Result<Matrix> l = cholesky_factor(a);
        ASSERT_FALSE(l.ok());
        EXPECT_EQ(l.error().message(), "Matrix is not positive semi-definite");
    }
}

TEST(Lu, SolvesAndReportsZeroPivots) {
    // The leading entry is zero, so elimination cannot start without exchanging rows, although the
    // matrix is regular.
    const LuDecomposition lu = LuDecomposition::from_rows({{0, 2, 1}, {1, 1, 0}, {2, 0, 3}});
    ASSERT_FALSE(lu.singular());
    // One factorisation serves both right-hand sides; each solution is put back into the original
    // rows.
    for (const std::vector<double>& b : {std::vector<double>{3, 2, 5}, std::vector<double>{1, 0, -1}}) {
        const std::vector<double> y = *lu.solve(b);
        EXPECT_NEAR(2 * y[1] + y[2], b[0], 1e-14);
        EXPECT_NEAR(y[0] + y[1], b[1], 1e-14);
        EXPECT_NEAR(2 * y[0] + 3 * y[2], b[2], 1e-14);
    }
    // The second row is twice the first, which leaves an exact zero pivot, and solve() then
    // returns no value.
    const std::vector<double> singular{1, 2, 2, 4};
    EXPECT_FALSE(LuDecomposition::from_row_major(singular, 2).solve(std::vector<double>{1, 1}).has_value());
}

}  // namespace
}  // namespace corvane
