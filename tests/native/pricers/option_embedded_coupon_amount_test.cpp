/*
 * Checks the amount paid by a coupon whose rate, fixing plus spread, is held between an optional
 * cap and an optional floor. A helper builds each coupon with a notional of 1000, and the tests
 * compare the amount with rate times year fraction times notional, then the error texts, then the
 * derivative to the fixing taken from the recorded tape.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pricers/rates/option_embedded_coupon_amount.hpp"
#include "tape_leaves.hpp"

namespace corvane {
namespace {

const Date start = Date::from_ymd(2025, 1, 2);
const Date end = Date::from_ymd(2025, 7, 2);

OptionEmbeddedCoupon<DualFwd> coupon(std::optional<double> fixing, double spread, std::optional<double> cap,
                                     std::optional<double> floor, MarketIndex index = MarketIndex::Tag::SOFR) {
    Cashflow<DualFwd> flow = floating_coupon_template<DualFwd>(index, DualFwd(spread), cap, floor);
    // std::get throws if the template yields another kind of cashflow, so at least one of cap and
    // floor is set in each call.
    auto result = std::get<OptionEmbeddedCoupon<DualFwd>>(flow);
    result.notional = 1000.0;
    if (fixing) result.fixing = DualFwd(*fixing);
    return result;
}

TEST(OptionEmbeddedCouponAmount, BoundedRateTimesIndexYearFractionAndNotional) {
    const double yf = year_fraction(DayCounter::Actual360, start, end);
    struct Case {
        const char* name;
        OptionEmbeddedCoupon<DualFwd> coupon;
        Date to;
        double expected;
    };
    // The period has 181 days, so yf is 181/360; the capped case has 0.05 + 0.01 = 0.06, cut to
    // 0.055, and pays about 27.65.
    const Case cases[] = {
        {"capped", coupon(0.05, 0.01, 0.055, std::nullopt), end, 0.055 * yf * 1000.0},
        {"below the cap", coupon(0.02, 0.01, 0.055, std::nullopt), end, 0.03 * yf * 1000.0},
        {"floored", coupon(0.01, 0.0, std::nullopt, 0.03), end, 0.03 * yf * 1000.0},
        {"empty period", coupon(0.05, 0.01, 0.055, 0.01), start, 0.0},
        {"index day counter, Actual365 for SONIA", coupon(0.04, 0.0, 0.06, std::nullopt, MarketIndex::Tag::SONIA), end,
         0.04 * year_fraction(DayCounter::Actual365, start, end) * 1000.0},
    };
    for (const Case& c : cases) {
        const Result<DualFwd> amount = option_embedded_coupon_amount(c.coupon, start, c.to);
        ASSERT_TRUE(amount.ok()) << c.name << ": " << amount.error().to_string();
        EXPECT_NEAR(amount->v(), c.expected, 1e-12) << c.name;
    }
    // The equity index is wrong here too, yet the unset fixing is reported: it is looked at before
    // the index.
    EXPECT_EQ(option_embedded_coupon_amount(coupon(std::nullopt, 0.0, 0.05, std::nullopt, MarketIndex::equity("X")),
                                            start, end)
                  .error()
                  .to_string(),
              "Not found error: Fixing not set");
    EXPECT_EQ(option_embedded_coupon_amount(coupon(0.02, 0.0, 0.05, std::nullopt, MarketIndex::equity("X")), start, end)
                  .error()
                  .to_string(),
              "Invalid value error: Index is not rate index");
}

TEST(OptionEmbeddedCouponAmount, DerivativeFollowsTheFixingInsideTheBounds) {
    start_recording();
    OptionEmbeddedCoupon<DualFwd> inside = coupon(0.04, 0.0, 0.05, 0.01);
    inside.fixing = DualFwd::variable(0.04);
    ASSERT_TRUE(inside.payoff.evaluate(*inside.fixing).ok());
    const std::size_t payoff_leaves = tape_leaf_count();
    start_recording();
    // The fixing is made again after the restart, so both counts cover one variable and one
    // payoff.
    inside.fixing = DualFwd::variable(0.04);
    const DualFwd amount = *option_embedded_coupon_amount(inside, start, end);
    EXPECT_EQ(tape_leaf_count(), payoff_leaves) << "year fraction and notional record no leaf";
    ASSERT_TRUE(amount.backward().ok());
    EXPECT_NEAR(inside.fixing->adjoint().value(), year_fraction(DayCounter::Actual360, start, end) * 1000.0, 1e-12);
    stop_recording();
}

}  // namespace
}  // namespace corvane
