/*
 * Checks how coupons are built, validated, re-dated and valued. floating_coupon_template yields a
 * coupon with placeholder terms, validate_coupon screens it, and redate_coupon gives it a
 * notional, dates and optionally a new rate definition; the from_dates builders make a run of
 * coupons from a date list instead. The tables of inputs compare error_text, which is empty on
 * success, with the exact message, so both the wording and the precedence of the checks are
 * pinned. Fixed amounts are computed on plain doubles and on recorded DualFwd numbers, which must
 * agree.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>

#include "check_order.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/coupons_from_dates.hpp"

namespace corvane {
namespace {

using testing_support::error_text;
using Tag = MarketIndex::Tag;
using P = PayoffExpression;

// Inputs for the finiteness checks. An ordering test alone would miss them: a floor of 0.01 is not
// above an infinite cap, and an ordered comparison with NaN is false.
const double inf = std::numeric_limits<double>::infinity();
const double nan = std::numeric_limits<double>::quiet_NaN();

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

TEST(Cashflow, PayoffBounds) {
    struct Case {
        P tree;
        const char* error;
    };
    // A floor equal to the cap passes, since only a floor strictly above it is an error. The NaN
    // row has no min or max, so the finiteness rule also covers a constant that is merely added to
    // the underlying.
    const Case cases[] = {
        {P::max(P::min(P::underlying(), P::constant(0.05)), P::constant(0.05)), ""},
        {P::max(P::min(P::underlying(), P::constant(0.05)), P::constant(0.06)),
         "Invalid value error: Coupon floor cannot exceed cap"},
        {P::max(P::min(P::underlying(), P::constant(inf)), P::constant(0.01)),
         "Invalid value error: Coupon payoff bounds must be finite"},
        {P::add(P::underlying(), P::constant(nan)), "Invalid value error: Coupon payoff bounds must be finite"},
        {P::max(P::underlying(), P::constant(-0.01)), ""},
    };
    for (const auto& c : cases) EXPECT_EQ(error_text(validate_payoff_bounds(c.tree)), c.error);
}

TEST(Cashflow, CouponTemplatesAndChecks) {
    // Floor above cap fails whatever the spread, since both constants shift by it.
    struct Case {
        double spread;
        std::optional<double> cap, floor;
        // Position of the expected alternative in the Cashflow variant: 1 is FloatingRateCoupon, 2
        // is OptionEmbeddedCoupon, chosen as soon as a cap or floor is given.
        std::size_t kind;
        const char* error;
    };
    // The strikes are the cap and floor less the spread, so 0.03 and 0.04 with a spread of 0.01
    // become 0.02 and 0.03 and still cross. A NaN spread makes the strike NaN too, which is why
    // the capped row reports the payoff bounds and the uncapped row reports the spread.
    const Case cases[] = {
        {0.01, std::nullopt, std::nullopt, 1, ""},
        {0.01, 0.05, std::nullopt, 2, ""},
        {0.01, 0.03, 0.04, 2, "Invalid value error: Coupon floor cannot exceed cap"},
        {nan, std::nullopt, std::nullopt, 1, "Invalid value error: Coupon rates and spreads must be finite"},
        {nan, 0.05, std::nullopt, 2, "Invalid value error: Coupon payoff bounds must be finite"},
        {0.01, inf, std::nullopt, 2, "Invalid value error: Coupon payoff bounds must be finite"},
    };
    for (const auto& c : cases) {
        const Cashflow<double> coupon = floating_coupon_template<double>(Tag::EURIBOR3m, c.spread, c.cap, c.floor);
        EXPECT_EQ(coupon.index(), c.kind);
        // A template carries the epoch as its payment date until redate_coupon supplies a real
        // one.
        EXPECT_EQ(payment_date(coupon), ymd(1970, 1, 1));
        EXPECT_EQ(error_text(validate_coupon(coupon)), c.error);
    }
    // With both bounds the floor wraps the cap, and the tree must match in that nesting. The
    // expected strikes are written as subtractions so that they round exactly as the template's
    // own do.
    const auto both = std::get<OptionEmbeddedCoupon<double>>(floating_coupon_template<double>(Tag::EURIBOR3m, 0.01, 0.05, 0.02));
    EXPECT_EQ(both.payoff, P::max(P::min(P::underlying(), P::constant(0.05 - 0.01)), P::constant(0.02 - 0.01)));
    EXPECT_EQ(both.notional, 1.0);
    // A redemption is a valid Cashflow but not a coupon, so it is refused whatever its amount and
    // date.
    EXPECT_EQ(error_text(validate_coupon(Cashflow<double>(Redemption{100.0, ymd(2025, 1, 1)}))),
              "Invalid value error: Coupon schedules require coupon cashflows");
    // The notional and dates are in order here, leaving the infinite rate as the sole reason to
    // fail.
    const Cashflow<double> bad_rate = FixedRateCoupon<double>{{inf}, 1.0, ymd(2025, 1, 1), ymd(2026, 1, 1), ymd(2026, 1, 1)};
    EXPECT_EQ(error_text(validate_coupon(bad_rate)), "Invalid value error: Coupon rates and spreads must be finite");
}

TEST(Cashflow, RedateCoupon) {
    const Date a = ymd(2025, 1, 1), b = ymd(2025, 7, 1);
    // The template's accrual period is empty (a to a). That does no harm, because redate_coupon
    // checks the new terms passed to it.
    const Cashflow<double> fixed = FixedRateCoupon<double>{{0.04, Frequency::Annual, Compounding::Simple, DayCounter::Actual360},
                                                           1.0, a, a, a};
    const std::string bad = "Invalid value error: Invalid coupon notional or accrual period";
    struct Case {
        Cashflow<double> coupon;
        double notional;
        Date start, end, pay;
        std::string error;
    };
    // Paying on the accrual end date is allowed, one day earlier is not, and the period must have
    // a positive length. The redemption row also has a zero notional, yet the wrong cashflow kind
    // is what gets reported, so that check comes first.
    const Case cases[] = {
        {fixed, 100.0, a, b, b, ""},
        {fixed, 0.0, a, b, b, bad},
        {fixed, -1.0, a, b, b, bad},
        {fixed, inf, a, b, b, bad},
        {fixed, nan, a, b, b, bad},
        {fixed, 100.0, a, a, b, bad},
        {fixed, 100.0, a, b, b.add_days(-1), bad},
        {Redemption{100.0, a}, 0.0, a, b, b, "Invalid value error: Coupon schedules require coupon cashflows"},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(error_text(redate_coupon<double>(c.coupon, c.notional, c.start, c.end, c.pay, std::nullopt)), c.error);
    }

    // A given RateDefinition replaces the day counter, compounding and frequency but leaves the
    // number alone: 0.04 simple becomes 0.04 compounded quarterly, not an equivalent rate.
    const auto converted = redate_coupon<double>(fixed, 50.0, a, b, b,
                                                 RateDefinition{DayCounter::Thirty360, Compounding::Compounded, Frequency::Quarterly});
    const auto& coupon = std::get<FixedRateCoupon<double>>(*converted);
    EXPECT_EQ(coupon.rate.rate, 0.04);
    EXPECT_EQ(coupon.rate.day_counter, DayCounter::Thirty360);
    EXPECT_EQ(coupon.rate.frequency, Frequency::Quarterly);
    EXPECT_EQ(coupon.notional, 50.0);

    // The source gets conventions and a fixing before it is re-dated, to show which of them
    // travel: the conventions and the spread do, while the fixing belongs to the old period and is
    // dropped.
    FloatingRateCoupon<double> overnight(1.0, 0.002, Tag::SOFR, a, a, a);
    OvernightConventions conventions;
    conventions.lookback_days = 2;
    ASSERT_TRUE(overnight.with_overnight_conventions(conventions).ok());
    overnight.set_fixing(0.03);
    // Held by value, since the result it is taken from is a temporary that is gone after this
    // statement.
    const auto floating = std::get<FloatingRateCoupon<double>>(*redate_coupon<double>(overnight, 10.0, a, b, b, std::nullopt));
    EXPECT_EQ(floating.overnight(), conventions);
    EXPECT_FALSE(floating.fixing().has_value());
    EXPECT_EQ(floating.spread(), 0.002);
    EXPECT_EQ(floating.accrual_end(), b);

    // Cap only, so the root of the payoff is a Min, and it must survive the re-dating.
    const auto capped = redate_coupon<double>(floating_coupon_template<double>(Tag::EURIBOR3m, 0.01, 0.05, std::nullopt),
                                              10.0, a, b, b, std::nullopt);
    EXPECT_EQ(std::get<OptionEmbeddedCoupon<double>>(*capped).payoff.kind(), P::Kind::Min);
}

// The amount of a fixed coupon is notional x (compound factor - 1) of its own rate
// definition, on plain and active numbers, with the rate's derivative recorded.
TEST(FixedCouponAmount, FollowsTheCouponsCompounding) {
    const Date start = ymd(2025, 1, 6);
    const Date end = ymd(2025, 7, 6);
    const double notional = 1e6;
    const double r = 0.043;
    // Actual days from 6 January to 6 July 2025 over 360, about 0.503 years.
    const double t = 181.0 / 360.0;
    struct Case {
        Compounding compounding;
        Frequency frequency;
        double factor;  // the compound factor written out
    };
    // For scale, simple interest gives 0.043 x 181 / 360 = 0.021619, an amount of about 21,619 on
    // the notional of one million.
    const Case cases[] = {
        {Compounding::Simple, Frequency::Annual, 1.0 + r * t},
        {Compounding::Compounded, Frequency::Annual, std::pow(1.0 + r, t)},
        {Compounding::Compounded, Frequency::Quarterly, std::pow(1.0 + r / 4.0, 4.0 * t)},
        {Compounding::Continuous, Frequency::Annual, std::exp(r * t)},
        // Six months lie within one annual period and beyond one quarter.
        {Compounding::SimpleThenCompounded, Frequency::Annual, 1.0 + r * t},
        {Compounding::SimpleThenCompounded, Frequency::Quarterly, std::pow(1.0 + r / 4.0, 4.0 * t)},
        {Compounding::CompoundedThenSimple, Frequency::Annual, std::pow(1.0 + r, t)},
        {Compounding::CompoundedThenSimple, Frequency::Quarterly, 1.0 + r * t},
    };
    for (const Case& c : cases) {
        const CouponRate<double> plain{r, c.frequency, c.compounding, DayCounter::Actual360};
        const FixedRateCoupon<double> coupon{plain, notional, start, end, end};
        EXPECT_NEAR(fixed_coupon_amount(coupon), notional * (c.factor - 1.0), 1e-8) << name(c.compounding);

        // The variable is created and the amount computed while recording is on, so that the tape
        // links the amount back to the rate.
        start_recording();
        FixedRateCoupon<DualFwd> active{{DualFwd::variable(r), c.frequency, c.compounding, DayCounter::Actual360},
                                        notional, start, end, end};
        const DualFwd amount = fixed_coupon_amount(active);
        stop_recording();
        // Exact equality: the recorded arithmetic must perform the same operations in the same
        // order as the plain one.
        EXPECT_EQ(amount.v(), fixed_coupon_amount(coupon)) << name(c.compounding);
        // The adjoint read further down is filled by this backward pass, so it has to come first.
        ASSERT_TRUE(amount.backward().ok());
        const double h = 1e-5;
        // Revalues a copy with just the rate moved, leaving the original coupon intact for the
        // other side of the difference.
        auto at = [&](double rate) {
            FixedRateCoupon<double> bumped = coupon;
            bumped.rate.rate = rate;
            return fixed_coupon_amount(bumped);
        };
        // A central difference checks the recorded derivative. For simple interest both should be
        // notional x t, about 502,778, so a tolerance of 1e-3 is tight in relative terms.
        EXPECT_NEAR(active.rate.rate.adjoint().value(), (at(r + h) - at(r - h)) / (2.0 * h), 1e-3) << name(c.compounding);
    }
    // Simple interest over part of the period, exactly as rate x year fraction x notional.
    const FixedRateCoupon<double> simple{{0.05, Frequency::Annual, Compounding::Simple, DayCounter::Actual360},
                                         2e6, start, end, end};
    // 6 January to 7 March is 60 days, giving about 16,666.67. The year fraction is multiplied by
    // the notional before the rate because the comparison is exact and another grouping could
    // round differently.
    EXPECT_EQ(fixed_coupon_amount(simple, start, ymd(2025, 3, 7)), 0.05 * (60.0 / 360.0 * 2e6));
}

TEST(CouponsFromDates, PairsDatesWithNotionals) {
    const std::vector<Date> dates = {ymd(2025, 1, 1), ymd(2025, 7, 1), ymd(2026, 1, 1)};
    std::vector<Cashflow<double>> flows;
    // Three dates make two periods, so two notionals: the i-th one applies from date i to date i +
    // 1, and each coupon pays on its own period end.
    ASSERT_TRUE(floating_coupons_from_dates<double>(flows, dates, {100.0, 50.0}, Tag::EURIBOR6m, 0.001).ok());
    ASSERT_EQ(flows.size(), 2u);
    const auto& second = std::get<FloatingRateCoupon<double>>(flows[1]);
    EXPECT_EQ(second.notional(), 50.0);
    EXPECT_EQ(second.accrual_start(), dates[1]);
    EXPECT_EQ(second.accrual_end(), dates[2]);
    EXPECT_EQ(second.payment_date(), dates[2]);

    // Strikes bound the fixing; the spread is added outside: a fixing of 0.06
    // under a 0.05 caplet pays 0.05 + 0.01 all in.
    flows.clear();
    // The strike is not reduced by the spread here, unlike in floating_coupon_template, where a
    // cap of 0.05 is all in and becomes a strike of 0.04.
    ASSERT_TRUE(embedded_coupons_from_dates<double>(flows, dates, {100.0, 50.0}, 0.01, Tag::EURIBOR6m, std::nullopt, 0.05).ok());
    const auto& capped = std::get<OptionEmbeddedCoupon<double>>(flows[0]);
    EXPECT_EQ(capped.payoff.kind(), P::Kind::Min);
    // Without the cap this sum would be 0.07.
    EXPECT_NEAR(capped.payoff.evaluate(DualFwd(0.06))->v() + capped.spread, 0.06, 1e-15);
}

TEST(CouponsFromDates, SharedChecksComeFirst) {
    const Date a = ymd(2025, 1, 1), b = ymd(2025, 7, 1), c = ymd(2026, 1, 1);
    const CouponRate<double> rate{0.03};
    const std::string length = "Invalid value error: Dates and notionals must have the same length";
    const std::string two = "Invalid value error: Dates must have at least two elements";
    const std::string strikes =
        "Invalid value error: At least one of floorlet or caplet strike must be set for option-embedded coupons";
    struct Case {
        std::vector<Date> dates;
        std::vector<double> notionals;
        std::string fixed, embedded;
    };
    // The embedded builder is called with no strike at all, so whenever it reports a length or a
    // count instead, the shared check ran first. The lengths match when there is one more date
    // than notionals: no dates and no notionals fail on that, while one date and no notionals pass
    // it and then fail the minimum of two dates.
    const Case cases[] = {
        {{a, b, c}, {1, 1}, "", strikes},
        {{a, b, c}, {1, 1, 1}, length, length},
        {{}, {}, length, length},
        {{a}, {}, two, two},
    };
    for (const auto& k : cases) {
        std::vector<Cashflow<double>> flows;
        EXPECT_EQ(error_text(fixed_coupons_from_dates<double>(flows, k.dates, k.notionals, rate)), k.fixed);
        EXPECT_EQ(error_text(embedded_coupons_from_dates<double>(flows, k.dates, k.notionals, 0.0, Tag::EURIBOR6m,
                                                                 std::nullopt, std::nullopt)),
                  k.embedded);
    }
    // The floor comes before the cap in this argument list (0.04, then 0.03), the reverse of
    // floating_coupon_template. Swapped, these two values would be accepted.
    EXPECT_EQ(error_text(make_floating_coupon<double>(1.0, Tag::EURIBOR6m, 0.0, 0.04, 0.03, a, b, b)),
              "Invalid value error: Coupon floor cannot exceed cap");
}

TEST(CouponsFromDates, ExpandScheduleList) {
    // A short list is padded by repeating its last value, and a long one is cut to the requested
    // length.
    EXPECT_EQ(*expand_schedule_list({1.0, 0.5}, 4), (std::vector<double>{1.0, 0.5, 0.5, 0.5}));
    EXPECT_EQ(*expand_schedule_list({1.0, 0.8, 0.6}, 2), (std::vector<double>{1.0, 0.8}));
    // A length of zero is reported with the same message as an empty list, even when the list has
    // values.
    EXPECT_EQ(error_text(expand_schedule_list({}, 3)), "Invalid value error: Schedule list cannot be empty");
    EXPECT_EQ(error_text(expand_schedule_list({1.0}, 0)), "Invalid value error: Schedule list cannot be empty");
}

}  // namespace
}  // namespace corvane
