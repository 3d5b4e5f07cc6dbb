/*
 * Checks the path from trade terms to a finished overnight index swap. A builder takes the index,
 * trade date, tenor and fixed rate, lets its details be overridden, and is consumed by the build,
 * which derives the start date, both schedules and the payment dates from the index conventions.
 * The result has the fixed leg at position 0 and the overnight leg at position 1, an order the
 * tests rely on. Refusals are checked twice: in the builder for bad terms, and in the record's own
 * factory for legs that do not fit together.
 */
#include <gtest/gtest.h>

#include "indices/rate_index.hpp"
#include "instruments/rates/overnight_index_swap.hpp"

namespace corvane {
namespace {

using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// Callers need a non-empty fixed leg: front() on an empty vector is undefined, and std::get throws
// if the flow is not a fixed coupon. The reference points into the swap and must not outlive it.
const FixedRateCoupon<double>& first_fixed(const OIS& swap) {
    return std::get<FixedRateCoupon<double>>(swap.legs[0].cashflows.front());
}

// Follows the dates from trade to last payment. The three expected dates are kept apart because
// settlement lag, month-end rule and payment lag each move a different one.
TEST(OvernightIndexSwap, SpotStartMaturityAndPaymentDates) {
    struct Case {
        const char* name;
        Tag index;
        Date trade;
        Period tenor;
        // Left empty, this and the forward start are passed on unset, so the builder decides. An
        // explicit false differs from unset: the February case ends on 28 March with it and on 31
        // March without.
        std::optional<bool> end_of_month;
        std::optional<Period> forward_start;
        Date start;     // first accrual start
        Date maturity;  // last accrual end
        // Can fall after the maturity. For SOFR the accrual ends on Thursday 5 March 2026 and two
        // business days later, past the weekend, is Monday the 9th.
        Date payment;   // last payment
    };
    const std::vector<Case> cases = {
        // SONIA settles on the trade date and pays on the accrual end.
        {"sonia", Tag::SONIA, ymd(2025, 3, 3), {1, TimeUnit::Years}, {}, {}, ymd(2025, 3, 3), ymd(2026, 3, 3),
         ymd(2026, 3, 3)},
        // A Saturday trade date starts on the next business day.
        {"sonia weekend", Tag::SONIA, ymd(2025, 3, 8), {6, TimeUnit::Months}, {}, {}, ymd(2025, 3, 10),
         ymd(2025, 9, 10), ymd(2025, 9, 10)},
        // SOFR settles two business days after trading and pays two business days late.
        {"sofr", Tag::SOFR, ymd(2025, 3, 3), {1, TimeUnit::Years}, {}, {}, ymd(2025, 3, 5), ymd(2026, 3, 5),
         ymd(2026, 3, 9)},
        // From the last business day of February the month end carries over.
        {"end of month", Tag::SONIA, ymd(2025, 2, 28), {1, TimeUnit::Months}, {}, {}, ymd(2025, 2, 28),
         ymd(2025, 3, 31), ymd(2025, 3, 31)},
        {"end of month off", Tag::SONIA, ymd(2025, 2, 28), {1, TimeUnit::Months}, false, {}, ymd(2025, 2, 28),
         ymd(2025, 3, 28), ymd(2025, 3, 28)},
        // A negative forward start adjusts backwards (Sunday to Friday); the
        // Saturday maturity rolls forward with the schedule's convention.
        {"negative forward start", Tag::SONIA, ymd(2025, 3, 11), {3, TimeUnit::Months}, {},
         Period{-2, TimeUnit::Days}, ymd(2025, 3, 7), ymd(2025, 6, 9), ymd(2025, 6, 9)},
    };
    for (const Case& c : cases) {
        MakeOis builder(MarketIndex(c.index), c.trade, c.tenor, 0.04);
        builder.details.end_of_month = c.end_of_month;
        builder.details.forward_start = c.forward_start;
        // The build is called on an rvalue, so the overrides must be set before this line and the
        // builder is not used afterwards.
        const Result<OIS> built = std::move(builder).build();
        ASSERT_TRUE(built.ok()) << c.name << ": " << built.error().to_string();
        for (const Leg<double>& leg : built->legs) {
            ASSERT_FALSE(leg.cashflows.empty()) << c.name;
            // A leg ends with its last payment, not its last accrual: 9 March 2026 in the SOFR
            // case, although accrual stops on the 5th. The swap's last date follows the same rule.
            EXPECT_EQ(leg.end_date, c.payment) << c.name;
        }
        EXPECT_EQ(first_fixed(*built).accrual_start, c.start) << c.name;
        const auto& last = std::get<FixedRateCoupon<double>>(built->legs[0].cashflows.back());
        EXPECT_EQ(last.accrual_end, c.maturity) << c.name;
        EXPECT_EQ(last.payment_date, c.payment) << c.name;
        EXPECT_EQ(built->last_date(), c.payment) << c.name;
    }
}

// Sets overrides on a SOFR swap and checks which leg each of them reaches: the day counter goes to
// the fixed leg, lookback and spread to the overnight leg.
TEST(OvernightIndexSwap, LegsCarryTheIndexConventions) {
    MakeOis builder(MarketIndex(Tag::SOFR), ymd(2025, 3, 3), {2, TimeUnit::Years}, 0.04);
    builder.details.day_counter = DayCounter::Actual365;
    builder.details.lookback_days = 2;
    builder.spread = 0.001;
    const OIS swap = std::move(builder).build().take();

    EXPECT_EQ(swap.currency, Currency::USD);
    ASSERT_EQ(swap.legs[0].cashflows.size(), 2u);
    ASSERT_EQ(swap.legs[1].cashflows.size(), 2u);
    // With no side given, the swap receives fixed and pays overnight.
    EXPECT_EQ(swap.legs[0].side, Side::LongReceive);
    EXPECT_EQ(swap.legs[1].side, Side::PayShort);
    EXPECT_EQ(swap.legs[1].leg_index, 1u);
    // The fixed leg knows the index it is discounted on but has no market index, as none of its
    // coupons depends on a fixing.
    EXPECT_EQ(*swap.legs[0].discount_index, MarketIndex(Tag::SOFR));
    EXPECT_FALSE(swap.legs[0].market_index.has_value());
    // The day-counter setting reaches the fixed coupons only.
    EXPECT_EQ(first_fixed(swap).rate.day_counter, DayCounter::Actual365);
    const auto& floating = std::get<FloatingRateCoupon<double>>(swap.legs[1].cashflows.front());
    EXPECT_EQ(floating.day_counter(), DayCounter::Actual360);
    EXPECT_EQ(floating.overnight()->lookback_days, 2);
    EXPECT_EQ(floating.spread(), 0.001);
}

// Each leg follows its own frequency and schedule calendar. 2026-07-03 is a US
// holiday (Independence Day observed) but a TARGET business day.
TEST(OvernightIndexSwap, EachLegKeepsItsFrequencyAndCalendar) {
    struct Case {
        const char* name;
        Frequency fixed_frequency;
        // Without a value the overnight leg is expected to follow the index's own US calendar.
        std::optional<Calendar> overnight_calendar;
        std::size_t fixed_coupons, overnight_coupons;
    };
    const Case cases[] = {
        {"one schedule", Frequency::Annual, std::nullopt, 2, 2},
        {"overnight leg on TARGET", Frequency::Annual, Calendar::target(), 2, 2},
        {"semiannual fixed leg", Frequency::Semiannual, std::nullopt, 4, 2},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        MakeOis builder(MarketIndex(Tag::SOFR), ymd(2025, 7, 1), {2, TimeUnit::Years}, 0.04);
        builder.details.fixed_leg_frequency = c.fixed_frequency;
        builder.details.overnight_leg_calendar = c.overnight_calendar;
        // Read before the build, because the builder is moved from on the next line.
        const BusinessDayConvention convention = builder.details.accrual_convention;
        const OIS swap = std::move(builder).build().take();
        ASSERT_EQ(swap.legs[0].cashflows.size(), c.fixed_coupons);
        ASSERT_EQ(swap.legs[1].cashflows.size(), c.overnight_coupons);
        // Picks the fixed coupon that ends one year after the start: index 0 of two annual
        // coupons, index 1 of four semiannual ones. It can then be compared with the first annual
        // overnight coupon.
        const auto& fixed = std::get<FixedRateCoupon<double>>(swap.legs[0].cashflows[c.fixed_coupons / 2 - 1]);
        const auto& overnight = std::get<FloatingRateCoupon<double>>(swap.legs[1].cashflows.front());
        const Calendar us = (*MarketIndex(Tag::SOFR).to_rate_index())->calendar();
        // Trading on 1 July 2025 with two days of settlement starts the swap on the 3rd, so the
        // first yearly date is 3 July 2026 before adjustment. The US calendar has to move it,
        // while TARGET leaves it in place.
        EXPECT_EQ(fixed.accrual_end, us.adjust(ymd(2026, 7, 3), convention));
        EXPECT_EQ(overnight.accrual_end(), c.overnight_calendar.value_or(us).adjust(ymd(2026, 7, 3), convention));
    }
}

TEST(OvernightIndexSwap, RefusesBadIndicesTermsAndDates) {
    struct Case {
        const char* name;
        MarketIndex index;
        Period tenor;
        double notional;
        const char* error;
    };
    // The two term indices are refused although they are rates, while VIX fails earlier as no rate
    // at all. The zero tenor leaves maturity equal to the start date, and maturity must be
    // strictly later.
    const std::vector<Case> cases = {
        {"term index", MarketIndex(Tag::EURIBOR3m), {1, TimeUnit::Years}, 1.0,
         "Invalid value error: OIS requires a simple overnight rate index"},
        {"term SOFR", MarketIndex(Tag::TermSOFR3m), {1, TimeUnit::Years}, 1.0,
         "Invalid value error: OIS requires a simple overnight rate index"},
        {"not a rate index", MarketIndex(Tag::VIX), {1, TimeUnit::Years}, 1.0,
         "Invalid value error: Index is not rate index"},
        {"zero notional", MarketIndex(Tag::SOFR), {1, TimeUnit::Years}, 0.0,
         "Invalid value error: Invalid OIS notional, rate, or lag"},
        {"zero tenor", MarketIndex(Tag::SOFR), {0, TimeUnit::Days}, 1.0,
         "Invalid value error: OIS maturity must follow its effective date"},
    };
    for (const Case& c : cases) {
        MakeOis builder(c.index, ymd(2025, 3, 3), c.tenor, 0.04);
        builder.notional = c.notional;
        const Result<OIS> built = std::move(builder).build();
        ASSERT_FALSE(built.ok()) << c.name;
        EXPECT_EQ(built.error().to_string(), c.error) << c.name;
    }
}

// The record accepts only a fixed leg and an overnight leg on its own index, both
// non-empty and in the index currency.
TEST(OvernightIndexSwap, RecordRefusesLegsThatDoNotFit) {
    const MarketIndex sofr(Tag::SOFR);
    const OIS built = *MakeOis(sofr, ymd(2025, 3, 3), {1, TimeUnit::Years}, 0.04).build();
    const Leg<double>& fixed = built.legs[0];
    const Leg<double>& overnight = built.legs[1];
    // The altered legs below are copies of valid ones with one property changed, so each refusal
    // can be traced to that property.
    Leg<double> empty = fixed;
    empty.cashflows.clear();
    Leg<double> euro = fixed;
    euro.currency = Currency::EUR;
    Leg<double> other_index = overnight;
    // The leg keeps its USD currency, so the mismatch lies in the index alone.
    other_index.market_index = MarketIndex(Tag::ESTR);
    struct Case {
        const char* name;
        Leg<double> fixed, overnight;
        Currency currency;
        bool ok;
    };
    // The unchanged legs come first and must pass, which shows that the remaining arguments are
    // valid. The swapped case uses the same two legs and fails on position alone.
    const Case cases[] = {
        {"as built", fixed, overnight, Currency::USD, true},
        {"empty fixed leg", empty, overnight, Currency::USD, false},
        {"fixed leg in another currency", euro, overnight, Currency::USD, false},
        {"record in another currency", fixed, overnight, Currency::EUR, false},
        {"overnight leg on another index", fixed, other_index, Currency::USD, false},
        {"legs swapped", overnight, fixed, Currency::USD, false},
    };
    for (const Case& c : cases) {
        const Result<OIS> swap = OIS::create("X", c.fixed, c.overnight, sofr, c.currency);
        EXPECT_EQ(swap.ok(), c.ok) << c.name;
        if (!swap.ok())
            EXPECT_EQ(swap.error().to_string(),
                      "Invalid value error: OIS requires fixed and overnight coupon legs in its index currency")
                << c.name;
    }
}

}  // namespace
}  // namespace corvane
