#include <gtest/gtest.h>

#include "instruments/cashflows/floating_rate_coupon.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

const Date start = Date::from_ymd(2025, 1, 15);
const Date end = start.add_days(90);

TEST(FloatingRateCoupon, AmountFromTheFixingCell) {
    FloatingRateCoupon<double> coupon(1'000'000.0, 0.002, Tag::SOFR, start, end, end);
    EXPECT_EQ(coupon.day_counter(), DayCounter::Actual360);
    EXPECT_FALSE(coupon.fixing().has_value());
    EXPECT_EQ(coupon.amount().error().to_string(), "Invalid value error: Fixing not set");
    EXPECT_EQ(coupon.amount_between(start, end).error().to_string(), "Invalid value error: Fixing not set");

    coupon.set_fixing(0.02);
    coupon.set_fixing(0.01);  // the last write wins
    EXPECT_EQ(coupon.fixing(), 0.01);
    EXPECT_NEAR(*coupon.amount(), 3'000.0, 1e-9);
    EXPECT_NEAR(*coupon.amount_between(start, start.add_days(45)), 1'500.0, 1e-9);

    FloatingRateCoupon<double> empty_period(1'000'000.0, 0.002, Tag::SOFR, start, start, end);
    empty_period.set_fixing(0.01);
    EXPECT_EQ(*empty_period.amount(), 0.0);
}

TEST(FloatingRateCoupon, ActiveAmountIsLinearInFixingAndSpread) {
    start_recording();
    const DualFwd spread = DualFwd::variable(0.002);
    const DualFwd fixing = DualFwd::variable(0.01);
    FloatingRateCoupon<DualFwd> coupon(1'000'000.0, spread, Tag::SOFR, start, end, end);
    coupon.set_fixing(fixing);
    // One node reading the fixing and the spread: the year fraction x notional is a
    // constant and never becomes a tape leaf.
    const std::size_t nodes_before = this_thread_tape().node_count();
    const DualFwd amount = *coupon.amount();
    EXPECT_EQ(this_thread_tape().node_count(), nodes_before + 1);
    ASSERT_TRUE(amount.backward().ok());
    EXPECT_NEAR(amount.v(), 3'000.0, 1e-9);
    EXPECT_NEAR(fixing.adjoint().value(), 250'000.0, 1e-9);  // year fraction x notional
    EXPECT_NEAR(spread.adjoint().value(), 250'000.0, 1e-9);
    stop_recording();
    clear_tape();
}

TEST(FloatingRateCoupon, DayCounterFollowsTheIndex) {
    struct Case {
        MarketIndex index;
        DayCounter expected;
    };
    const Case cases[] = {
        {Tag::SONIA, DayCounter::Actual365},
        {Tag::EURIBOR3m, DayCounter::Actual360},
        {MarketIndex::equity("ACME"), DayCounter::Actual360},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(FloatingRateCoupon<double>(1.0, 0.0, c.index, start, end, end).day_counter(), c.expected);
    }
}

TEST(FloatingRateCoupon, OvernightConventionsNeedAnOvernightIndex) {
    struct Case {
        MarketIndex index;
        std::int32_t lookback;
        const char* error;  // empty: accepted
    };
    const Case cases[] = {
        {Tag::SOFR, 2, ""},
        {Tag::SOFR, -1, "Invalid value error: Invalid overnight coupon conventions or index"},
        {Tag::EURIBOR3m, 0, "Invalid value error: Invalid overnight coupon conventions or index"},
        {Tag::TIBOR6m, 0, "Invalid value error: Invalid overnight coupon conventions or index"},
        {MarketIndex::equity("ACME"), 0, "Invalid value error: Index is not rate index"},
    };
    for (const auto& c : cases) {
        FloatingRateCoupon<double> coupon(1.0, 0.0, c.index, start, end, end);
        OvernightConventions conventions;
        conventions.lookback_days = c.lookback;
        auto attached = coupon.with_overnight_conventions(conventions);
        EXPECT_EQ(attached.ok() ? "" : attached.error().to_string(), c.error);
        EXPECT_EQ(coupon.is_overnight(), attached.ok());
    }
}

TEST(FloatingRateCoupon, CopiesHaveIndependentCells) {
    FloatingRateCoupon<double> source(1'000'000.0, 0.002, Tag::SOFR, start, end, end);
    OvernightConventions conventions;
    conventions.lockout_days = 2;
    ASSERT_TRUE(source.with_overnight_conventions(conventions).ok());
    const FloatingRateCoupon<double> unfixed_copy = source.clone();
    source.set_fixing(0.01);
    FloatingRateCoupon<double> copy = source.clone();
    EXPECT_FALSE(unfixed_copy.fixing().has_value());
    EXPECT_EQ(copy.overnight(), conventions);
    EXPECT_NEAR(*copy.amount(), *source.amount(), 1e-12);
    copy.set_fixing(0.05);
    EXPECT_NEAR(*source.amount(), 3'000.0, 1e-9);
    EXPECT_EQ(copy.fixing(), 0.05);
}

}  // namespace
}  // namespace corvane
