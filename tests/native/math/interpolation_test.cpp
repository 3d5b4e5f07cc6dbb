// One-dimensional kernels on plain and active numbers, and multilinear look-ups.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <limits>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "math/interpolation/cubicspline.hpp"
#include "math/interpolation/linear.hpp"
#include "math/interpolation/loglinear.hpp"
#include "math/interpolation/multilinear.hpp"

namespace corvane {
namespace {

// Serves both as a query and as the marker in a case table that the result must be NaN.
constexpr double nan_value = std::numeric_limits<double>::quiet_NaN();
const std::string extrapolation_error =
    "Interpolation error: Extrapolation is not enabled, and the provided value is outside the range.";

enum class Kernel { Linear, LogLinear, Spline };

// Runs the chosen kernel on doubles. It must stay in step with active() below, since the tests
// compare the two case by case.
Result<double> plain(Kernel kernel, double x, const std::vector<double>& xs,
                     const std::vector<double>& ys, bool extrapolate) {
    switch (kernel) {
        case Kernel::Linear: return linear_interpolate(x, xs, ys, extrapolate);
        case Kernel::LogLinear: return log_linear_interpolate(x, xs, ys, extrapolate);
        case Kernel::Spline: return cubic_spline_interpolate(x, xs, ys, extrapolate);
    }
    // Reached only for a value outside the enumerators, as each case returns.
    return 0.0;
}

// The same dispatch with the query, the knots and the values all as active numbers, so a
// derivative can be taken with respect to any of them.
Result<DualFwd> active(Kernel kernel, const DualFwd& x, const std::vector<DualFwd>& xs,
                       const std::vector<DualFwd>& ys, bool extrapolate) {
    switch (kernel) {
        case Kernel::Linear: return linear_interpolate(x, xs, ys, extrapolate);
        case Kernel::LogLinear: return log_linear_interpolate(x, xs, ys, extrapolate);
        case Kernel::Spline: return cubic_spline_interpolate(x, xs, ys, extrapolate);
    }
    return DualFwd(0.0);
}

// One row of the kernel table. The name becomes the suffix of the test's name, so it must be
// unique and hold only letters, digits and underscores. When an error text is given, the expected
// value is not looked at and the rows put 0.0 there.
struct KernelCase {
    const char* name;
    Kernel kernel;
    std::vector<double> xs;
    std::vector<double> ys;
    double x;
    bool extrapolate;
    double expected;    // NaN: expect NaN
    std::string error;  // non-empty: expect this error text
};

class KernelTest : public ::testing::TestWithParam<KernelCase> {};

// Runs each row twice, on doubles and on active constants, and holds both results to the same
// expectation, be it an error text, NaN or a number.
TEST_P(KernelTest, PlainAndActiveAgree) {
    const KernelCase& c = GetParam();
    const Result<double> y = plain(c.kernel, c.x, c.xs, c.ys, c.extrapolate);
    // With recording off, this test is about values and errors alone; derivatives are swept
    // further down.
    stop_recording();
    const std::vector<DualFwd> dxs(c.xs.begin(), c.xs.end()), dys(c.ys.begin(), c.ys.end());
    const Result<DualFwd> dy = active(c.kernel, DualFwd(c.x), dxs, dys, c.extrapolate);
    // A failed result holds no value, so this branch must return before the dereferences below.
    if (!c.error.empty()) {
        ASSERT_FALSE(y.ok());
        EXPECT_EQ(y.error().to_string(), c.error);
        ASSERT_FALSE(dy.ok());
        EXPECT_EQ(dy.error().to_string(), c.error);
        return;
    }
    ASSERT_TRUE(y.ok()) << y.error().to_string();
    ASSERT_TRUE(dy.ok()) << dy.error().to_string();
    // NaN compares unequal to everything, itself included, so a tolerance check could not pass
    // here.
    if (std::isnan(c.expected)) {
        EXPECT_TRUE(std::isnan(*y));
        EXPECT_TRUE(std::isnan(dy->v()));
    } else {
        EXPECT_NEAR(*y, c.expected, 1e-14);
        EXPECT_NEAR(dy->v(), c.expected, 1e-14);
    }
}

// The spacing is uneven on purpose of the arithmetic: at 3.0 the second segment gives 20 + (1 / 2)
// * (0 - 20) = 10, and at 5.0 the same line carried on gives 20 + 1.5 * (-20) = -10.
const std::vector<double> knots{1.0, 2.0, 4.0};
const std::vector<double> values{10.0, 20.0, 0.0};
// Halving per unit of x makes log-linear results easy to follow: sqrt(0.5) half way, 0.25 one unit
// above the last knot, 2 one unit below the first.
const std::vector<double> factors{1.0, 0.5};
// With zero second derivatives at both ends, the inner ones solve 4a + b = -12 and a + 4b = 12, so
// a = -4 and b = 4. At 0.5 the chord's 0.5 is then corrected by 4 / 16 to 0.75, and at 2.5 by -4 /
// 16 to 0.25.
const std::vector<double> spline_knots{0.0, 1.0, 2.0, 3.0};
const std::vector<double> spline_values{0.0, 1.0, 0.0, 1.0};

// The rows also pin which rule wins. Linear look-ups let a NaN query through as NaN even without
// extrapolation, while log-linear ones refuse it unless extrapolation is on. A single knot is a
// flat curve for linear look-ups but an error for the spline. The length mismatch is reported
// ahead of the range error, although 9.0 is outside as well. Beyond its ends the spline continues
// the end cubic: at -1 that is 2/3 - 5/3 = -1, where a straight tangent would give -5/3.
INSTANTIATE_TEST_SUITE_P(
    Kernels, KernelTest,
    ::testing::Values(
        KernelCase{"linear_first_knot", Kernel::Linear, knots, values, 1.0, false, 10.0, ""},
        KernelCase{"linear_interior_knot", Kernel::Linear, knots, values, 2.0, false, 20.0, ""},
        KernelCase{"linear_last_knot", Kernel::Linear, knots, values, 4.0, false, 0.0, ""},
        KernelCase{"linear_between", Kernel::Linear, knots, values, 3.0, false, 10.0, ""},
        KernelCase{"linear_above", Kernel::Linear, knots, values, 5.0, true, -10.0, ""},
        KernelCase{"linear_below", Kernel::Linear, knots, values, 0.5, true, 5.0, ""},
        KernelCase{"linear_outside", Kernel::Linear, knots, values, 0.999, false, 0.0, extrapolation_error},
        KernelCase{"linear_nan", Kernel::Linear, knots, values, nan_value, false, nan_value, ""},
        KernelCase{"linear_no_knots", Kernel::Linear, {}, {}, 1.0, true, 0.0,
                   "Interpolation error: Interpolation data must contain at least one x value."},
        KernelCase{"linear_one_knot", Kernel::Linear, {2.0}, {7.0}, 2.0, false, 7.0, ""},
        KernelCase{"linear_one_knot_flat", Kernel::Linear, {2.0}, {7.0}, 9.0, true, 7.0, ""},
        KernelCase{"linear_one_knot_outside", Kernel::Linear, {2.0}, {7.0}, 2.5, false, 0.0,
                   extrapolation_error},
        KernelCase{"loglinear_between", Kernel::LogLinear, {1.0, 2.0}, factors, 1.5, false,
                   std::sqrt(0.5), ""},
        KernelCase{"loglinear_above", Kernel::LogLinear, {1.0, 2.0}, factors, 3.0, true, 0.25, ""},
        KernelCase{"loglinear_below", Kernel::LogLinear, {1.0, 2.0}, factors, 0.0, true, 2.0, ""},
        KernelCase{"loglinear_nan_extrapolating", Kernel::LogLinear, {1.0, 2.0}, factors, nan_value, true,
                   nan_value, ""},
        KernelCase{"loglinear_nan", Kernel::LogLinear, {1.0, 2.0}, factors, nan_value, false, 0.0,
                   extrapolation_error},
        KernelCase{"spline_left_segment", Kernel::Spline, spline_knots, spline_values, 0.5, false, 0.75, ""},
        KernelCase{"spline_middle_segment", Kernel::Spline, spline_knots, spline_values, 1.5, false, 0.5, ""},
        KernelCase{"spline_right_segment", Kernel::Spline, spline_knots, spline_values, 2.5, false, 0.25, ""},
        KernelCase{"spline_interior_knot", Kernel::Spline, spline_knots, spline_values, 2.0, false, 0.0, ""},
        KernelCase{"spline_last_knot", Kernel::Spline, spline_knots, spline_values, 3.0, false, 1.0, ""},
        KernelCase{"spline_extrapolated", Kernel::Spline, spline_knots, spline_values, -1.0, true, -1.0, ""},
        KernelCase{"spline_two_knots", Kernel::Spline, {1.0, 3.0}, {1.0, 5.0}, 4.0, true, 7.0, ""},
        KernelCase{"spline_one_knot", Kernel::Spline, {1.0}, {1.0}, 1.0, true, 0.0,
                   "Interpolation error: Cubic spline requires at least 2 data points."},
        KernelCase{"spline_length_mismatch_first", Kernel::Spline, {1.0, 2.0, 3.0}, {1.0, 2.0}, 9.0, false,
                   0.0, "Interpolation error: x and y arrays must have the same length."},
        KernelCase{"spline_outside", Kernel::Spline, spline_knots, spline_values, 3.5, false, 0.0,
                   extrapolation_error}),
    [](const auto& info) { return std::string(info.param.name); });

// Sweeps through each active kernel agree with finite differences of the plain one,
// with respect to the query, every knot and every value.
TEST(KernelSensitivities, SweepMatchesFiniteDifferences) {
    const std::vector<double> xs{0.5, 1.0, 2.0, 3.5, 5.0};
    const std::vector<double> ys{0.99, 0.97, 0.93, 0.88, 0.82};
    for (Kernel kernel : {Kernel::Linear, Kernel::LogLinear, Kernel::Spline}) {
        // Two queries lie outside the knots and three inside different segments. None is within
        // the finite-difference step of a knot, so a bump never moves the query into another
        // segment.
        for (double query : {0.2, 1.4, 2.3, 4.1, 6.0}) {
            start_recording();
            const DualFwd x = DualFwd::variable(query);
            std::vector<DualFwd> dxs, dys;
            for (double v : xs) dxs.push_back(DualFwd::variable(v));
            for (double v : ys) dys.push_back(DualFwd::variable(v));
            // Counted after the inputs are on the tape, so the difference below is the kernel's
            // own nodes.
            const std::size_t before = tape_node_count();
            const DualFwd y = *active(kernel, x, dxs, dys, true);
            // The linear and log-linear kernels must record their whole result as one node; the
            // spline is left out of this count.
            if (kernel != Kernel::Spline) {
                EXPECT_EQ(tape_node_count(), before + 1);
            }
            // Recording stops before the sweep; the tape already written is still there for
            // backward() to walk.
            stop_recording();
            ASSERT_TRUE(y.backward().ok());
            EXPECT_NEAR(y.v(), *plain(kernel, query, xs, ys, true), 1e-14);

            // Compares one input's adjoint with a central difference. The bump argument takes a
            // signed step and returns the plain kernel with only that input moved. With h = 1e-6
            // both the truncation and the rounding error stay far below the 1e-6 tolerance.
            auto check = [&](const DualFwd& input, auto bump) {
                const double h = 1e-6;
                const double fd = (bump(h) - bump(-h)) / (2 * h);
                EXPECT_NEAR(input.adjoint().value(), fd, 1e-6) << "kernel " << int(kernel) << " at " << query;
            };
            check(x, [&](double h) { return *plain(kernel, query + h, xs, ys, true); });
            for (std::size_t i = 0; i < xs.size(); ++i) {
                // Each bump changes a copy, so the shared knots and values stay as they were for
                // the next input.
                check(dxs[i], [&](double h) { auto k = xs; k[i] += h; return *plain(kernel, query, k, ys, true); });
                check(dys[i], [&](double h) { auto v = ys; v[i] += h; return *plain(kernel, query, xs, v, true); });
            }
        }
    }
}

// Pins the derivatives of a linear look-up to its weights, and checks that a one-knot look-up
// hands back its value without recording.
TEST(KernelSensitivities, LinearValueWeightsAndOneKnotLink) {
    start_recording();
    const std::vector<DualFwd> xs{DualFwd(1.0), DualFwd(3.0)};
    const std::vector<DualFwd> ys{DualFwd::variable(2.0), DualFwd::variable(6.0)};
    // At 1.5 between knots 1 and 3 the right weight is 0.5 / 2 = 0.25 and the left one 0.75; these
    // are the adjoints expected below.
    const DualFwd y = *linear_interpolate(DualFwd(1.5), xs, ys, false);
    ASSERT_TRUE(y.backward().ok());
    EXPECT_DOUBLE_EQ(ys[0].adjoint().value(), 0.75);
    EXPECT_DOUBLE_EQ(ys[1].adjoint().value(), 0.25);

    const std::vector<DualFwd> one{DualFwd(2.0)};
    const std::size_t before = tape_node_count();
    // With one knot there is nothing to blend, so the result must share the input's node and the
    // tape must not grow, even in the log-linear kernel.
    const DualFwd same = *log_linear_interpolate(DualFwd(2.0), one, std::vector<DualFwd>{ys[1]}, false);
    EXPECT_EQ(same.node(), ys[1].node());
    EXPECT_EQ(tape_node_count(), before);
    stop_recording();
}

// Second derivatives solved once give the bits, the errors and (while recording,
// where the construction is rebuilt) the tape of a full call.
TEST(SolvedSpline, MatchesFullCalls) {
    const std::vector<double> xs{0.0, 0.4, 1.1, 2.0, 3.5, 5.0};
    const std::vector<double> ys{1.0, 0.99, 0.96, 0.93, 0.88, 0.83};
    // These are constants, so the active calls in the query loop are compared on values only.
    const std::vector<DualFwd> active_xs(xs.begin(), xs.end()), active_ys(ys.begin(), ys.end());
    const std::vector<double> moments = cubic_spline_moments(xs, ys);
    ASSERT_EQ(moments.size(), xs.size());
    // The natural end condition fixes the second derivative at both ends to exactly zero, hence
    // the comparison without tolerance.
    EXPECT_EQ(moments.front(), 0.0);
    EXPECT_EQ(moments.back(), 0.0);
    // Two points leave no interior knot to solve for, and the answer is an empty vector instead of
    // two zeros.
    EXPECT_TRUE(cubic_spline_moments(std::vector<double>{0.0, 1.0}, std::vector<double>{1.0, 0.9}).empty());

    // Covers both outsides, both end knots, inner knots, points between them and NaN, each with
    // extrapolation on and off.
    const double queries[] = {-0.5, 0.0, 0.2, 1.1, 1.7, 3.5, 4.99, 5.0, 6.0, nan_value};
    for (const bool extrapolate : {true, false}) {
        for (const double x : queries) {
            const Result<double> full = cubic_spline_interpolate(x, xs, ys, extrapolate);
            const Result<double> solved = cubic_spline_interpolate_solved(x, xs, ys, moments, extrapolate);
            ASSERT_EQ(full.ok(), solved.ok()) << x;
            // Both calls failed, so there is a text to compare but no value to read.
            if (!full.ok()) {
                EXPECT_EQ(full.error().to_string(), solved.error().to_string());
                continue;
            }
            // Comparing bytes lets an equal NaN pass and tells 0.0 from -0.0; a plain equality
            // check would do neither.
            EXPECT_EQ(std::memcmp(&*full, &*solved, sizeof(double)), 0) << x;
            const Result<DualFwd> active_full = cubic_spline_interpolate(DualFwd(x), active_xs, active_ys, extrapolate);
            const Result<DualFwd> active_solved =
                cubic_spline_interpolate_solved(DualFwd(x), active_xs, active_ys, moments, extrapolate);
            ASSERT_TRUE(active_full.ok() && active_solved.ok()) << x;
            // Held in locals because memcmp needs an address to read from.
            const double active_full_value = active_full->v(), active_solved_value = active_solved->v();
            EXPECT_EQ(std::memcmp(&active_full_value, &active_solved_value, sizeof(double)), 0) << x;
        }
    }
    // Moments of other knots are not used.
    EXPECT_EQ(*cubic_spline_interpolate_solved(1.7, xs, ys, std::vector<double>{0.0, 1.0}, false),
              *cubic_spline_interpolate(1.7, xs, ys, false));

    // From here the values are variables, so the cost on the tape and the link to the inputs count
    // too.
    start_recording();
    std::vector<DualFwd> linked_ys;
    for (double y : ys) linked_ys.push_back(DualFwd::variable(y));
    const std::size_t before = tape_node_count();
    const DualFwd full = *cubic_spline_interpolate(DualFwd(1.7), active_xs, linked_ys, false);
    // The full call's cost is measured, not written down, so the check below survives a change in
    // how many nodes the spline records.
    const std::size_t per_call = tape_node_count() - before;
    // The moments are plain doubles with no link to the values. Relying on them here would lose
    // the part of each derivative that runs through the second derivatives, so this call must
    // record as many nodes as the full one.
    const DualFwd solved = *cubic_spline_interpolate_solved(DualFwd(1.7), active_xs, linked_ys, moments, false);
    EXPECT_EQ(tape_node_count() - before, 2 * per_call);
    EXPECT_EQ(full.v(), solved.v());
    EXPECT_TRUE(solved.has_node());
    stop_recording();
}

// Looks up scattered points that are grouped into slabs of equal first coordinate. The value is
// found along the second coordinate within each neighbouring slab, then blended between the two.
TEST(Multilinear, BilinearCases) {
    using P = MultilinearPoint2<DualFwd>;
    // On these corners the value is 1 + 2x + y, so (0.25, 0.5) gives 2.
    const std::vector<P> grid{{0, 0, DualFwd(1.0)}, {0, 1, DualFwd(2.0)}, {1, 0, DualFwd(3.0)},
                              {1, 1, DualFwd(4.0)}};
    // The slabs have different second coordinates. At (0.5, 0.75) they give 1.75 and 3 + 3 * 0.25
    // / 1.5 = 3.5, whose mean is 2.625. At 0.25 the second slab is not bracketed: Reject gives no
    // value, while Flat holds it at 3 and yields (1.25 + 3) / 2 = 2.125.
    const std::vector<P> ragged{{0, 0, DualFwd(1.0)}, {0, 1, DualFwd(2.0)}, {1, 0.5, DualFwd(3.0)},
                                {1, 2, DualFwd(6.0)}};
    const double inf = std::numeric_limits<double>::infinity();
    struct Row {
        const char* name;
        std::vector<P> points;
        std::array<double, 2> query;
        ExtrapolationPolicy policy;
        std::optional<double> expected;
    };
    // Flat only clamps a query to the ends. It does not rescue a NaN query, a non-finite
    // coordinate or value, or an empty set, and points at -0.0 and 0.0 count as duplicates and
    // give no value.
    const Row rows[] = {
        {"centre", grid, {0.5, 0.5}, ExtrapolationPolicy::Reject, 2.5},
        {"on_slab", grid, {0.0, 0.25}, ExtrapolationPolicy::Reject, 1.25},
        {"quarter", grid, {0.25, 0.5}, ExtrapolationPolicy::Reject, 2.0},
        {"beyond_reject", grid, {2.0, 0.5}, ExtrapolationPolicy::Reject, std::nullopt},
        {"beyond_flat", grid, {2.0, 0.5}, ExtrapolationPolicy::Flat, 3.5},
        {"corner_flat", grid, {-1.0, 5.0}, ExtrapolationPolicy::Flat, 2.0},
        {"ragged_bracketed", ragged, {0.5, 0.75}, ExtrapolationPolicy::Reject, 2.625},
        {"ragged_unbracketed", ragged, {0.5, 0.25}, ExtrapolationPolicy::Reject, std::nullopt},
        {"ragged_flat", ragged, {0.5, 0.25}, ExtrapolationPolicy::Flat, 2.125},
        {"nan_query", grid, {nan_value, 0.5}, ExtrapolationPolicy::Flat, std::nullopt},
        {"infinite_point", {{0, 0, DualFwd(1.0)}, {inf, 1, DualFwd(2.0)}}, {0, 0}, ExtrapolationPolicy::Flat,
         std::nullopt},
        {"nan_value", {{0, 0, DualFwd(nan_value)}, {1, 1, DualFwd(2.0)}}, {0, 0}, ExtrapolationPolicy::Flat,
         std::nullopt},
        {"signed_zero_duplicates", {{-0.0, 1, DualFwd(1.0)}, {0.0, 1, DualFwd(2.0)}}, {0, 1},
         ExtrapolationPolicy::Flat, std::nullopt},
        {"empty", {}, {0, 0}, ExtrapolationPolicy::Flat, std::nullopt},
    };
    stop_recording();
    for (const Row& row : rows) {
        const std::optional<DualFwd> r = multilinear_interpolate_2d(row.query, row.points, row.policy);
        ASSERT_EQ(r.has_value(), row.expected.has_value()) << row.name;
        if (r) {
            EXPECT_DOUBLE_EQ(r->v(), *row.expected) << row.name;
        }
        // The same points as doubles must give the same answer, including the same cases without
        // one.
        std::vector<MultilinearPoint2<double>> plain_points;
        for (const P& p : row.points) plain_points.push_back({p.x, p.y, p.value.v()});
        const std::optional<double> rp = multilinear_interpolate_2d(row.query, plain_points, row.policy);
        ASSERT_EQ(rp.has_value(), row.expected.has_value()) << row.name;
        if (rp) {
            EXPECT_DOUBLE_EQ(*rp, *row.expected) << row.name;
        }
    }
}

// The slope along the second coordinate: a blend of the slabs' slopes inside a cell,
// the mean of both sides on a node, 0 beyond the ends, none where no value is.
TEST(Multilinear, SlopeAlongTheSecondCoordinate) {
    using P = MultilinearPoint2<DualFwd>;
    // Slab x = 0: 1, 2, 4 at y = 0, 1, 2; slab x = 1: 3, 3, 3.
    const std::vector<P> grid{{0, 0, DualFwd(1.0)}, {0, 1, DualFwd(2.0)}, {0, 2, DualFwd(4.0)},
                              {1, 0, DualFwd(3.0)}, {1, 1, DualFwd(3.0)}, {1, 2, DualFwd(3.0)}};
    struct Row {
        const char* name;
        std::array<double, 2> query;
        ExtrapolationPolicy policy;
        std::optional<double> expected;
    };
    // The blended row is 0.75 * 2 + 0.25 * 0 = 1.5. On the first node the two sides are 0 (flat
    // outside) and 1, so the mean is 0.5 even under Reject. A query before the first slab takes
    // that slab's slope.
    const Row rows[] = {
        {"inside", {0.0, 0.5}, ExtrapolationPolicy::Reject, 1.0},
        {"blended", {0.25, 1.5}, ExtrapolationPolicy::Reject, 1.5},
        {"on_a_node", {0.0, 1.0}, ExtrapolationPolicy::Reject, 1.5},
        {"on_the_first_node", {0.0, 0.0}, ExtrapolationPolicy::Reject, 0.5},
        {"beyond_flat", {0.0, 3.0}, ExtrapolationPolicy::Flat, 0.0},
        {"expiry_beyond_flat", {-1.0, 0.5}, ExtrapolationPolicy::Flat, 1.0},
        {"beyond_reject", {0.0, 3.0}, ExtrapolationPolicy::Reject, std::nullopt},
    };
    for (const Row& row : rows) {
        const std::optional<double> slope = multilinear_slope_2d(row.query, grid, row.policy);
        ASSERT_EQ(slope.has_value(), row.expected.has_value()) << row.name;
        if (slope) EXPECT_DOUBLE_EQ(*slope, *row.expected) << row.name;
    }
}

// Interpolates x + 2y + 3z inside one box, where a trilinear blend is exact, then checks the tape
// cost, one corner's weight and a look-up that falls on a point.
TEST(Multilinear, TrilinearIsExactOnLinearDataAndRecordsOnlyBlends) {
    start_recording();
    std::vector<MultilinearPoint3<DualFwd>> cube;
    // The last coordinate runs fastest, so index 5 = 4 + 0 + 1 is the corner (1, 0, 4) used below.
    for (double x : {0.0, 1.0})
        for (double y : {0.0, 2.0})
            for (double z : {0.0, 4.0}) cube.push_back({x, y, z, DualFwd::variable(x + 2 * y + 3 * z)});
    const DualFwd corner = cube[5].value;
    const std::size_t before = tape_node_count();
    const DualFwd r = *multilinear_interpolate_3d({0.25, 0.5, 1.0}, cube, ExtrapolationPolicy::Reject);
    EXPECT_DOUBLE_EQ(r.v(), 0.25 + 1.0 + 3.0);
    // Eight corners collapse in 4 + 2 + 1 blends, one node each; the weights themselves must not
    // be recorded.
    EXPECT_EQ(tape_node_count(), before + 7);
    ASSERT_TRUE(r.backward().ok());
    // The query is a quarter of the way along each axis, so this corner weighs 0.25 in x, 0.75 in
    // y and 0.25 in z.
    EXPECT_DOUBLE_EQ(corner.adjoint().value(), 0.25 * 0.75 * 0.25);  // (1, 0, 4)

    // On a point no blend is needed, so the result must be that point's own node and not a new one
    // with equal value.
    const DualFwd on_point = *multilinear_interpolate_3d({1, 0, 4}, cube, ExtrapolationPolicy::Reject);
    EXPECT_EQ(on_point.node(), corner.node());
    stop_recording();
}

}  // namespace
}  // namespace corvane
