#include "rates/bootstrapping/curve_lookup_memo.hpp"

#include <vector>

#include <gtest/gtest.h>

namespace corvane {
namespace {

const Date reference = Date::from_ymd(2025, 1, 2);

BootstrappedCurve curve_of(Interpolator interpolator, const std::vector<int>& pillar_days) {
    BootstrappedCurve curve;
    curve.reference_date = reference;
    curve.day_counter = DayCounter::Actual360;
    curve.interpolator = interpolator;
    curve.pillar_times = {0.0};
    curve.discount_factors = {1.0};
    for (int days : pillar_days) {
        curve.pillar_times.push_back(year_fraction(DayCounter::Actual360, reference, reference.add_days(days)));
        curve.discount_factors.push_back(1.0 - 0.0001 * days);
    }
    return curve;
}

// Every look-up answers what the curve itself answers, bit for bit, while nodes
// move, and the memo forgets what it knew when it is handed other knots.
TEST(CurveLookupMemo, AnswersAsTheCurveWhileNodesMove) {
    const int days[] = {-3, 0, 1, 45, 90, 91, 200, 365, 400, 1000};
    for (Interpolator interpolator : {Interpolator::Linear, Interpolator::LogLinear, Interpolator::CubicSpline}) {
        SCOPED_TRACE(static_cast<int>(interpolator));
        CurveLookupMemo memo;
        BootstrappedCurve curve = curve_of(interpolator, {30, 91, 365});
        auto check_all = [&] {
            memo.attach(curve);
            for (int d : days) {
                const Date date = reference.add_days(d);
                EXPECT_EQ(*memo.discount_factor(date), *curve.discount_factor(date)) << d;
                EXPECT_EQ(memo.time(date), year_fraction(curve.day_counter, curve.reference_date, date));
            }
        };
        check_all();
        for (std::size_t node = 1; node < curve.discount_factors.size(); ++node) {
            curve.discount_factors[node] *= 0.999;
            check_all();
        }
        curve = curve_of(interpolator, {30, 182});  // other knots, same memo
        check_all();
        curve.reference_date = reference.add_days(1);  // another time axis
        check_all();
    }
}

}  // namespace
}  // namespace corvane
