/*
 * Builds a two-node curve by hand and checks its reads past the last node, then the errors and
 * defaults it gives while optional pillar data is unset, and finally the calls that attach that
 * data.
 */
#include "rates/bootstrapping/bootstrapped_curve.hpp"

#include <cmath>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "curve_test_support.hpp"

namespace corvane {
namespace {

// The nodes are 1.0 at time zero and 0.96 at 365/360. The interpolator keeps its default, which
// the log-linear check below relies on.
BootstrappedCurve two_node_curve() {
    BootstrappedCurve curve;
    curve.reference_date = Date::from_ymd(2025, 1, 2);
    curve.day_counter = DayCounter::Actual360;
    curve.pillar_times = {0.0, year_fraction(DayCounter::Actual360, curve.reference_date, Date::from_ymd(2026, 1, 2))};
    curve.discount_factors = {1.0, 0.96};
    return curve;
}

TEST(BootstrappedCurve, ReadsAndRecordOperations) {
    BootstrappedCurve curve = two_node_curve();
    // Beyond the last pillar the log-linear segment is continued, never refused.
    const Date late = Date::from_ymd(2027, 1, 2);
    const double t = year_fraction(DayCounter::Actual360, curve.reference_date, late);
    // The date lies 730 days out, twice the last pillar's time, so the expected factor is 0.96
    // squared, or 0.9216.
    EXPECT_NEAR(*curve.discount_factor(late), std::pow(0.96, t / curve.pillar_times[1]), 1e-15);
    const RateDefinition simple{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    EXPECT_DOUBLE_EQ(*curve.forward_rate(curve.reference_date, Date::from_ymd(2026, 1, 2), simple),
                     (1.0 / 0.96 - 1.0) / curve.pillar_times[1]);

    EXPECT_EQ(testing::error_text(curve.require_pillar_values()), "Invalid value error: Pillar values not set");
    EXPECT_EQ(testing::error_text(curve.require_output_discount_factors()),
              "Invalid value error: Output discount factors not set");
    EXPECT_TRUE(curve.pillar_labels_or_blank().empty());
    curve.pillar_values = std::vector<DualFwd>{DualFwd(0.01), DualFwd(0.02), DualFwd(0.03)};
    // Without labels, one blank is returned per pillar value: three here, although the curve has
    // two nodes.
    EXPECT_EQ(curve.pillar_labels_or_blank(), std::vector<std::string>(3));
    // The with_ calls are chained on a moved curve, and the result is assigned back.
    curve = std::move(curve).with_pillar_labels({"a", "b", "c"}).with_jacobian({{1.0, 2.0, 3.0}});
    EXPECT_EQ(curve.pillar_labels_or_blank(), (std::vector<std::string>{"a", "b", "c"}));
    EXPECT_EQ(curve.jacobian->front().size(), 3u);
}

}  // namespace
}  // namespace corvane
