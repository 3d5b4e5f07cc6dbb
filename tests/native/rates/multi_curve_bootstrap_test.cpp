#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

#include <cmath>
#include <functional>
#include <limits>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "bootstrap_test_instruments.hpp"
#include "curve_test_support.hpp"

namespace corvane {
namespace {

using testing::error_text;
using testing::TestInstrument;

const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex term(MarketIndex::Tag::TermSOFR3m);

// Pillar values are the solver's quotes; the residuals at the solution are the
// repricing errors.
double max_repricing_error(const std::vector<TestInstrument>& items, const IndexMap<BootstrappedCurve>& built,
                           const BootstrappedCurve& curve) {
    testing::TestTargets targets(items);
    CurveSetView curves;
    for (const auto& [index, c] : built) curves.insert_or_assign(index, &c);
    curves.insert_or_assign(curve.market_index, &curve);
    return residual_norm(*targets.residuals(curves, testing::reference_date));
}

TEST(MultiCurveBootstrap, RepricesEveryQuoteOfTheDiscountAndProjectionCurves) {
    start_recording();
    const std::size_t nodes_before = tape_node_count();
    const IndexMap<BootstrappedCurve> none;
    const BootstrappedCurve curve = *testing::solve_test_curve(sofr, testing::sofr_instruments(), none);
    EXPECT_LT(max_repricing_error(testing::sofr_instruments(), none, curve), 1e-12);

    // The Newton iteration and the finite differences run on plain numbers: the tape
    // holds only the quote variables and the linked output nodes.
    // One node per quote and one per output node, however many quotes it moves with.
    EXPECT_EQ(tape_node_count() - nodes_before, 18u + 19u);

    ASSERT_EQ(curve.discount_factors.size(), 19u);
    EXPECT_EQ(curve.discount_factors[0], 1.0);
    EXPECT_EQ(curve.pillar_labels->front(), "SOFR-DEP-1W");
    EXPECT_EQ(curve.pillar_values->size(), 18u);
    EXPECT_EQ((*curve.pillar_values)[3].v(), 0.0425);
    for (std::size_t k = 0; k < 19; ++k)
        EXPECT_EQ((*curve.output_discount_factors)[k].v(), curve.discount_factors[k]);

    IndexMap<BootstrappedCurve> built;
    built.insert_or_assign(sofr, curve);
    const BootstrappedCurve projection = *testing::solve_test_curve(term, testing::term_sofr_instruments(), built);
    EXPECT_LT(max_repricing_error(testing::term_sofr_instruments(), built, projection), 1e-12);
    // Own quotes first, then the quotes of the discount curve it was built on.
    ASSERT_EQ(projection.pillar_labels->size(), 9u + 18u);
    EXPECT_EQ((*projection.pillar_labels)[9], "SOFR-DEP-1W");
    ASSERT_EQ(projection.jacobian->size(), 9u);
    EXPECT_EQ(projection.jacobian->front().size(), 27u);
    stop_recording();
}

// Central bump-and-rebootstrap of every quote, of both curves, against the quote
// Jacobians, including the block of the projection curve's nodes with respect to
// the discount curve's quotes.
TEST(MultiCurveBootstrap, QuoteJacobianMatchesBumpAndRebootstrap) {
    const IndexMap<BootstrappedCurve> none;
    auto chain = [&](const std::vector<TestInstrument>& discount_items,
                     const std::vector<TestInstrument>& projection_items) {
        IndexMap<BootstrappedCurve> built;
        built.insert_or_assign(sofr, *testing::solve_test_curve(sofr, discount_items, none));
        BootstrappedCurve projection = *testing::solve_test_curve(term, projection_items, built);
        return std::make_pair(*built.find(sofr), projection);
    };
    const auto [base_discount, base_projection] = chain(testing::sofr_instruments(), testing::term_sofr_instruments());
    const std::size_t nd = 18, np = 9;
    const double bump = 1e-6;

    auto check_column = [&](const BootstrappedCurve& base, const BootstrappedCurve& up, const BootstrappedCurve& down,
                            std::size_t column, const std::string& what) {
        const auto& jacobian = *base.jacobian;
        double scale = 0.0;
        for (std::size_t k = 0; k < jacobian.size(); ++k) scale = std::fmax(scale, std::fabs(jacobian[k][column]));
        for (std::size_t k = 0; k < jacobian.size(); ++k) {
            const double fd = (up.discount_factors[k + 1] - down.discount_factors[k + 1]) / (2 * bump);
            EXPECT_NEAR(jacobian[k][column], fd, 1e-6 * std::fmax(scale, 1e-3)) << what << " node " << k + 1;
        }
    };
    for (std::size_t j = 0; j < nd; ++j) {
        auto up_items = testing::sofr_instruments(), down_items = testing::sofr_instruments();
        up_items[j].quote += bump;
        down_items[j].quote -= bump;
        const auto up = chain(up_items, testing::term_sofr_instruments());
        const auto down = chain(down_items, testing::term_sofr_instruments());
        check_column(base_discount, up.first, down.first, j, "discount quote " + std::to_string(j));
        check_column(base_projection, up.second, down.second, np + j, "cross quote " + std::to_string(j));
    }
    for (std::size_t j = 0; j < np; ++j) {
        auto up_items = testing::term_sofr_instruments(), down_items = testing::term_sofr_instruments();
        up_items[j].quote += bump;
        down_items[j].quote -= bump;
        const auto up = chain(testing::sofr_instruments(), up_items);
        const auto down = chain(testing::sofr_instruments(), down_items);
        check_column(base_projection, up.second, down.second, j, "projection quote " + std::to_string(j));
    }
}

// Targets from a function of the parameters, for the solver's own rules.
class FunctionTargets final : public CalibrationTargets {
public:
    using Function = std::function<std::vector<double>(const std::vector<double>&)>;
    FunctionTargets(std::size_t n, Function f, std::vector<double> scales = {})
        : n_(n), f_(std::move(f)), labels_(labels(n)), scales_(std::move(scales)) {}

    std::size_t size() const override { return n_; }
    const std::string& label(std::size_t k) const override { return labels_[k]; }
    double value(std::size_t) const override { return 0.0; }
    double residual_scale(std::size_t k) const override { return k < scales_.size() ? scales_[k] : 1.0; }
    Result<std::vector<double>> residuals(const CurveSetView& curves, Date) const override {
        const BootstrappedCurve& curve = **curves.find(MarketIndex(MarketIndex::Tag::SOFR));
        if (curve.discount_factors.size() > 1) seen.push_back(curve.discount_factors[1]);
        return f_(std::vector<double>(curve.discount_factors.begin() + 1, curve.discount_factors.end()));
    }
    Result<std::vector<double>> quote_sensitivities(const CurveSetView&, Date) const override {
        return std::vector<double>(n_, -1.0);
    }
    mutable std::vector<double> seen;  // the first parameter of every evaluation

private:
    // "q0", "q1", ...: a message names the entry it is about.
    static std::vector<std::string> labels(std::size_t n) {
        std::vector<std::string> names;
        for (std::size_t k = 0; k < n; ++k) names.push_back("q" + std::to_string(k));
        return names;
    }

    std::size_t n_;
    Function f_;
    std::vector<std::string> labels_;
    std::vector<double> scales_;
};

Result<BootstrappedCurve> solve_function(std::size_t n, FunctionTargets::Function f,
                                         std::vector<double> scales = {}) {
    const FunctionTargets targets(n, std::move(f), std::move(scales));
    const IndexMap<BootstrappedCurve> none;
    std::vector<Date> pillars;
    for (std::size_t i = 1; i <= n; ++i) pillars.push_back(testing::reference_date.advance(int(i), TimeUnit::Years));
    CurveCalibrationProblem problem = testing::make_problem(sofr, testing::TestTargets({}), pillars, none);
    problem.targets = &targets;
    return MultiCurveBootstrapper::solve_problem(problem);
}

TEST(MultiCurveBootstrap, NewtonFailuresAreReportedNotSwallowed) {
    using V = std::vector<double>;
    const double nan = std::nan("");
    int calls = 0;
    struct Case {
        const char* name;
        FunctionTargets::Function f;
        const char* error;
    };
    const Case cases[] = {
        {"NaN residual", [&](const V& x) { return V{x[0] - 0.9, nan}; },
         "Solver error: Newton solver for curve SOFR met a NaN residual for quote 'q1'"},
        // Each failure names the quote left furthest off (the first of equals).
        {"residual independent of the parameters", [](const V&) { return V{1.0, -2.0}; },
         "Solver error: Singular Jacobian in the Newton step of curve SOFR: quote 'q1' is left at -2"},
        // Converges slowly (a root of order 51): beyond the iteration limit.
        {"iteration limit", [](const V& x) { return V{1e100 * std::pow(x[0] - 0.5, 51), x[1] - 0.5}; },
         "Solver error: Newton solver for curve SOFR did not converge within 200 iterations: quote 'q0' is left at "},
        // Every trial is worse than the current point.
        {"no improving step",
         [&](const V& x) { return V{x[0] + (++calls > 5 ? 10.0 : 0.0), x[1] - 0.5}; },
         "Solver error: Vector Newton step failed to improve residual of curve SOFR: quote 'q0' is left at 0.99"},
        // Already solved with a singular Jacobian: quote sensitivities are undefined.
        {"singular at the solution", [](const V&) { return V{0.0, 0.0}; },
         "Solver error: Singular Jacobian in the quote Jacobian of curve SOFR"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const std::string text = error_text(solve_function(2, c.f));
        // The residual left after the iteration limit is not pinned: the text up to it is.
        if (std::string_view(c.error).ends_with("left at ")) EXPECT_TRUE(text.starts_with(c.error)) << text;
        else EXPECT_EQ(text, c.error);
    }

    // No entries: solved at once, the reference node alone.
    const BootstrappedCurve empty = *solve_function(0, [](const V&) { return V{}; });
    EXPECT_EQ(empty.discount_factors, V{1.0});
    EXPECT_EQ(empty.pillar_times, V{0.0});
}

TEST(MultiCurveBootstrap, QuotesAreRepricedOnTheirOwnScale) {
    using V = std::vector<double>;
    // An amount of size `scale` (an outright of that spot) that rounding leaves at
    // least a unit in its last place off, whatever the node: 1.8e-12 at 16,250.
    const auto rounded = [](double scale, double x) {
        const double unit = std::nextafter(scale, 2.0 * scale) - scale;
        const double units = std::nearbyint(scale * (x - 0.9) / unit);
        return (units + (units < 0.0 ? -1.0 : 1.0)) * unit;
    };
    struct Case {
        const char* name;
        double spot;
        double scale;  // the scale the targets give the quote
        const char* error;
    };
    const Case cases[] = {
        {"USD/KRW", 1400.0, 1400.0, ""},
        {"USD/IDR", 16250.0, 16250.0, ""},
        {"USD/IDR bumped", 16250.0 * (1.0 + 1e-9), 16250.0 * (1.0 + 1e-9), ""},
        {"a spot of 1e6 bumped", 1e6 * (1.0 + 1e-9), 1e6 * (1.0 + 1e-9), ""},
        // Taken on the scale of a rate, the outright is never repriced.
        {"USD/IDR on the scale of a rate", 16250.0, 1.0, "Solver error: "},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        const Result<BootstrappedCurve> solved = solve_function(
            2, [&](const V& x) { return V{rounded(c.spot, x[0]), x[1] - 0.5}; }, {c.scale, 1.0});
        if (c.error[0] != '\0') {
            EXPECT_TRUE(error_text(solved).starts_with(c.error)) << error_text(solved);
            continue;
        }
        ASSERT_TRUE(solved.ok()) << error_text(solved);
        // The other quote is still repriced to the absolute tolerance.
        EXPECT_LT(std::fabs(solved->discount_factors[2] - 0.5), MultiCurveBootstrapper::tolerance);
    }
}

TEST(MultiCurveBootstrap, FiniteDifferenceSteps) {
    struct Case {
        double x;
        double up;
        double down;
    };
    const Case cases[] = {
        {0.99, 0.99 + 1e-6, 0.99 - 1e-6},
        {2e-8, 2e-8 + 1e-8, 1e-8},
        {5e-9, 5e-9 + 1e-8, 1e-8},  // the floor lies above x: divisor 5e-9
        {1e4, 1e4 + 1e-2, 1e4 - 1e-2},
    };
    for (const Case& c : cases) {
        const FunctionTargets targets(1, [](const std::vector<double>& x) { return std::vector<double>{3.0 * x[0]}; });
        const IndexMap<BootstrappedCurve> none;
        CurveCalibrationProblem problem =
            testing::make_problem(sofr, testing::TestTargets({}), {testing::spot_date}, none);
        problem.targets = &targets;
        const auto jacobian = *MultiCurveBootstrapper::jacobian(problem, {c.x});
        ASSERT_EQ(targets.seen.size(), 2u) << "two evaluations per column, none at the base point";
        EXPECT_EQ(targets.seen[0], c.up);
        EXPECT_EQ(targets.seen[1], c.down);
        EXPECT_EQ(jacobian[0][0], (3.0 * c.up - 3.0 * c.down) / (c.up - c.down));
    }
}

TEST(MultiCurveBootstrap, BumpedResidualsMoveOneNodeOfOneCurve) {
    IndexMap<BootstrappedCurve> built;
    const IndexMap<BootstrappedCurve> none;
    built.insert_or_assign(sofr, *testing::solve_test_curve(sofr, testing::sofr_instruments(), none));
    const BootstrappedCurve& discount = *built.find(sofr);
    const testing::TestTargets targets(testing::term_sofr_instruments());
    const auto problem =
        testing::make_problem(term, targets, testing::pillar_dates(testing::term_sofr_instruments()), built);
    const std::vector<double> x(9, 0.9);
    const auto base = *MultiCurveBootstrapper::residuals(problem, x);
    // A floored move: the applied move is what the floor leaves.
    const auto [moved, applied] = *MultiCurveBootstrapper::bumped_residuals(problem, sofr, discount, 10, -10.0, x);
    EXPECT_EQ(applied, 1e-10 - discount.discount_factors[10]);
    EXPECT_NE(moved, base);
    // The built curve itself is untouched.
    EXPECT_EQ(*MultiCurveBootstrapper::residuals(problem, x), base);
}

}  // namespace
}  // namespace corvane
