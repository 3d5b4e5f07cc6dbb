#include <gtest/gtest.h>

#include <cmath>
#include <utility>
#include <vector>

#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "instruments/cashflows/overnight_rate.hpp"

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

// The coupon's fixing rule: for a term coupon, a term coupon on an overnight index
// and an overnight coupon, before, on and after the fixing date, settled or not,
// where the rate comes from, which stored fixings it reads (each day's, the day's
// own may be missing; all of a settled coupon's may) and what rate_on returns: the
// forward, the stored fixing, or the days compounded by hand below.
TEST(FloatingRateCoupon, FixingRuleByKindDateAndSettlement) {
    enum class Kind { Term, TermOnOvernightIndex, Overnight };
    const auto coupon_of = [](Kind kind) {
        FloatingRateCoupon<double> coupon(1.0, 0.0, kind == Kind::Term ? Tag::EURIBOR3m : Tag::SOFR, start, end, end);
        if (kind == Kind::Overnight) EXPECT_TRUE(coupon.with_overnight_conventions(OvernightConventions{}).ok());
        return coupon;
    };
    // Wednesday 15 to Wednesday 22 January 2025: five SOFR business days before the
    // 22nd (Monday 20 is a holiday).
    const Date later = start.add_days(7);
    const std::vector<Date> days{start, start.add_days(1), start.add_days(2), start.add_days(6), later};
    using Source = CouponRateSource;
    // The 90 days compounded by hand: each stored fixing over its days (Actual360),
    // then the curve's growth exp(0.05 x days / 360) over the days forecast.
    const auto compounded = [](std::vector<std::pair<double, int>> fixed, int forecast_days) {
        double growth = std::exp(0.05 * forecast_days / 360.0);
        for (const auto& [fixing, days] : fixed) growth *= 1.0 + fixing * days / 360.0;
        return (growth - 1.0) * 360.0 / 90.0;
    };
    const double none_fixed = compounded({}, 90);
    const double first_fixed = compounded({{0.0415, 1}}, 89);
    // Friday 17 January accrues over the weekend and the holiday to Tuesday 21.
    const double five_fixed = compounded({{0.0415, 1}, {0.0416, 1}, {0.0417, 4}, {0.0421, 1}, {0.0422, 1}}, 82);
    struct Case {
        Kind kind;
        Date evaluation_date;
        bool settled;
        Source source;
        std::vector<Date> needed;  // in order; only the last (the evaluation date) may be missing
        double rate;
    };
    const Date before = start.subtract_days(1);
    const Case cases[] = {
        {Kind::Term, before, false, Source::Forecast, {}, 0.5},
        {Kind::Term, start, false, Source::Forecast, {}, 0.5},  // even with the day's fixing stored
        {Kind::Term, later, false, Source::StoredFixing, {start}, 0.031},
        {Kind::Term, later, true, Source::StoredFixing, {start}, 0.031},
        {Kind::Term, before, true, Source::StoredFixing, {start}, 0.031},  // never forecast once settled
        {Kind::TermOnOvernightIndex, before, false, Source::Forecast, {}, 0.5},
        {Kind::TermOnOvernightIndex, start, false, Source::DailyFixings, {start}, first_fixed},
        {Kind::TermOnOvernightIndex, later, false, Source::DailyFixings, days, five_fixed},
        {Kind::TermOnOvernightIndex, later, true, Source::DailyFixings, days, five_fixed},
        {Kind::Overnight, before, false, Source::DailyFixings, {}, none_fixed},
        {Kind::Overnight, start, false, Source::DailyFixings, {start}, first_fixed},
        {Kind::Overnight, later, false, Source::DailyFixings, days, five_fixed},
        {Kind::Overnight, later, true, Source::DailyFixings, days, five_fixed},
    };
    FixingStore store;
    for (const Date day : days) store.add(Tag::SOFR, day, 0.04 + 1e-4 * day.day());
    store.add(Tag::EURIBOR3m, start, 0.031);
    const auto discount_at = [](Date date) -> Result<double> {
        return std::exp(-0.05 * (date.serial() - start.serial()) / 360.0);
    };
    const auto stored = [&](Date date) -> Result<double> {
        return store.find(Tag::EURIBOR3m, date).value_or(-1.0);
    };
    const auto forward = []() -> Result<double> { return 0.5; };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << static_cast<int>(c.kind) << " on " << c.evaluation_date.to_string()
                                        << (c.settled ? " settled" : ""));
        const FloatingRateCoupon<double> coupon = coupon_of(c.kind);
        EXPECT_EQ(coupon.rate_source(c.evaluation_date, c.settled), c.source);
        std::vector<std::pair<Date, bool>> needed;
        ASSERT_TRUE(coupon
                        .stored_fixings_needed(c.evaluation_date, c.settled,
                                               [&](Date date, bool may_be_missing) -> Result<void> {
                                                   needed.emplace_back(date, may_be_missing);
                                                   return {};
                                               })
                        .ok());
        std::vector<std::pair<Date, bool>> expected;
        for (const Date date : c.needed) expected.emplace_back(date, c.settled || date == c.evaluation_date);
        EXPECT_EQ(needed, expected);

        const Tag lookup = c.kind == Kind::Term ? Tag::EURIBOR3m : Tag::SOFR;
        const double rate =
            coupon.rate_on<double>(c.evaluation_date, c.settled, store, lookup, discount_at, stored, forward).take();
        // Compounding day by day differs from the hand figure in the last bits only.
        EXPECT_NEAR(rate, c.rate, 1e-13);
    }
}

// A stored fixing that the store lacks stops the listing at need's error.
TEST(FloatingRateCoupon, NeededFixingsStopAtTheFirstError) {
    FloatingRateCoupon<double> coupon(1.0, 0.0, Tag::SOFR, start, end, end);
    std::vector<Date> seen;
    const Result<void> listed =
        coupon.stored_fixings_needed(start.add_days(7), false, [&](Date date, bool) -> Result<void> {
            seen.push_back(date);
            if (seen.size() == 2) return CoreError::not_found("missing");
            return {};
        });
    ASSERT_FALSE(listed.ok());
    EXPECT_EQ(listed.error().to_string(), "Not found error: missing");
    EXPECT_EQ(seen, (std::vector<Date>{start, start.add_days(1)}));
}

}  // namespace
}  // namespace corvane
