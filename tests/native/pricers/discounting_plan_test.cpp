/*
 * Checks DiscountingPlan directly, without legs or a market: curves are registered first, flows
 * are added against the numbers that registration returns, and total sums them. The expected sums
 * are built beside the plan by reading discount factors straight from the curves. Both tests
 * repeat dates out of order, because the plan keeps one slot for each curve and date, and a wrong
 * slot would change the total.
 */
#include "pricers/rates/discounting_plan.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <vector>

#include "ad/tape.hpp"

namespace corvane {
namespace {

// A plan told of fewer flows than it is given makes more room for their reads
// and still sums every flow, out-of-order dates included.
TEST(DiscountingPlan, SumsEveryFlowWhateverRoomItWasToldOf) {
    // Declared first and held to the end of the test, so the curve is built and read under it.
    const RecordingPause plain;
    const Date today = Date::from_ymd(2025, 1, 2);
    // The last pillar lies beyond the final payment, ten years and two days out, so each read
    // falls between pillars.
    const std::vector<Date> pillars = {today, today.advance(1, TimeUnit::Years), today.advance(5, TimeUnit::Years),
                                       today.advance(12, TimeUnit::Years)};
    auto created = DiscountTermStructure<DualFwd>::create(
        pillars, {DualFwd(1.0), DualFwd(0.97), DualFwd(0.85), DualFwd(0.62)}, DayCounter::Actual365,
        Interpolator::LogLinear, true);
    ASSERT_TRUE(created.ok());
    const DiscountTermStructure<DualFwd> curve = std::move(created).take();
    const auto df = [&](Date date) { return curve.discount_factor(date)->v(); };

    // Ten years of quarterly forward coupons paid two days late, then fixed
    // amounts on dates that run backwards.
    double expected = 0.0;
    // The same flows go into several plans, but the expected value may be summed only once; tally
    // is true for the first plan alone.
    const auto fill = [&](DiscountingPlan& plan, bool tally) {
        const std::uint32_t c = plan.curve(curve);
        for (int q = 0; q < 40; ++q) {
            // The 25.0 already holds notional times accrual, 100 * 0.25, so the rate is multiplied
            // by it once. For q = 0 the discount factor at three months is about 0.9925, which
            // gives a rate of (1/0.9925 - 1)/0.25 + 0.001, roughly 3.1%.
            DiscountingPlan::Forward forward{c, today.advance(3 * q, TimeUnit::Months),
                                             today.advance(3 * q + 3, TimeUnit::Months), 0.25, 0.001, 25.0, true};
            // Paying two days after the period's end gives a date that is not a period boundary,
            // so a coupon reads three dates, of which its start was the previous coupon's end.
            const DiscountingPlan::Payment payment{c, forward.end.advance(2, TimeUnit::Days), std::nullopt};
            plan.add_forward_coupon(-1.0, forward, payment);
            if (tally) {
                const double rate = (df(forward.start) / df(forward.end) - 1.0) / 0.25 + 0.001;
                expected -= rate * 25.0 * df(payment.date);
            }
        }
        // The amounts run from 13 at year ten down to 4 at year one. Their dates are coupon ends
        // already read, so they must find the earlier slots.
        for (int y = 10; y >= 1; --y) {
            const Date date = today.advance(y, TimeUnit::Years);
            plan.add_amount(1.0, 3.0 + y, DiscountingPlan::Payment{c, date, std::nullopt});
            if (tally) expected += (3.0 + y) * df(date);
        }
    };
    // Fifty is the exact count, 40 coupons and 10 amounts, which makes this plan the one that
    // needs no extra room.
    DiscountingPlan told(50);
    fill(told, true);
    const double reference = told.total(TapeUse::ValueOnly)->v();
    EXPECT_NEAR(reference, expected, 1e-12 * std::abs(expected));
    // The hints are all too small. Results must match bit for bit, since the flows are added in
    // the same order and only storage differs.
    for (const std::size_t flows : {0, 1, 7}) {
        DiscountingPlan plan(flows);
        fill(plan, false);
        EXPECT_EQ(plan.total(TapeUse::ValueOnly)->v(), reference) << flows;
    }
}

// Two curves read on the same dates keep their own discount factors, and a date
// read again after others comes back to its first slot.
TEST(DiscountingPlan, KeepsCurvesApartOnTheSameDates) {
    const RecordingPause plain;
    const Date today = Date::from_ymd(2025, 1, 2);
    const std::vector<Date> pillars = {today, today.advance(2, TimeUnit::Years), today.advance(10, TimeUnit::Years)};
    // The two curves share pillar dates and differ only in their factors, so a mix-up between them
    // shows in the value and nowhere else.
    const auto make = [&](double two, double ten) {
        return DiscountTermStructure<DualFwd>::create(pillars, {DualFwd(1.0), DualFwd(two), DualFwd(ten)},
                                                      DayCounter::Actual360, Interpolator::LogLinear, true)
            .take();
    };
    const DiscountTermStructure<DualFwd> forecast = make(0.95, 0.70);
    const DiscountTermStructure<DualFwd> discount = make(0.97, 0.80);
    const auto df = [](const DiscountTermStructure<DualFwd>& curve, Date date) {
        return curve.discount_factor(date)->v();
    };

    // Four is well below the 18 flows added, so room also has to grow while two curves are in use.
    DiscountingPlan plan(4);
    const std::uint32_t f = plan.curve(forecast);
    const std::uint32_t d = plan.curve(discount);
    double expected = 0.0;
    for (int y = 1; y <= 6; ++y) {
        const Date start = today.advance(y - 1, TimeUnit::Years);
        const Date end = today.advance(y, TimeUnit::Years);
        // The end date is read on both curves, to forecast and to discount. For the first year the
        // rate is 1/sqrt(0.95) - 1, about 2.598%, and the discount factor sqrt(0.97), so the
        // coupon is worth about 2.559.
        plan.add_forward_coupon(1.0, DiscountingPlan::Forward{f, start, end, 1.0, 0.0, 100.0, true},
                                DiscountingPlan::Payment{d, end, std::nullopt});
        expected += (df(forecast, start) / df(forecast, end) - 1.0) * 100.0 * df(discount, end);
    }
    for (int y = 6; y >= 1; --y) {
        const Date date = today.advance(y, TimeUnit::Years);
        // Reads switch curve on the same date while the dates run backwards; the unequal amounts,
        // -2 and 3, keep a swap of the curves from cancelling out.
        plan.add_amount(-1.0, 2.0, DiscountingPlan::Payment{f, date, std::nullopt});
        plan.add_amount(1.0, 3.0, DiscountingPlan::Payment{d, date, std::nullopt});
        expected += -2.0 * df(forecast, date) + 3.0 * df(discount, date);
    }
    EXPECT_NEAR(plan.total(TapeUse::ValueOnly)->v(), expected, 1e-13 * std::abs(expected));
}

}  // namespace
}  // namespace corvane
