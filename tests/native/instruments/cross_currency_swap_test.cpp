/*
 * Checks the two cross-currency swap builders, float/float and fixed/float, from missing terms to
 * finished legs. The full_ helpers return complete builders, and the tests unset or change fields
 * on them before building, so a failure can be traced to the field that was touched. Leg 0 is the
 * domestic leg and leg 1 the foreign one throughout. The coupons helper reduces a leg to plain
 * tuples, which lets legs built on double and on DualFwd be compared directly.
 */
#include <gtest/gtest.h>

#include "check_order.hpp"
#include "instruments/rates/cross_currency_swap.hpp"

namespace corvane {
namespace {

using testing_support::error_text;
using testing_support::expect_check_order;
using Tag = MarketIndex::Tag;

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

// A two-year EUR/USD float/float swap.
MakeCrossCurrencySwap full_float_float() {
    // No side, spread, calendar or payment frequency is set, so the tests that use this builder
    // unchanged also pin the defaults for those.
    MakeCrossCurrencySwap b;
    b.identifier = "XCCY";
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2027, 1, 15);
    b.domestic_notional = 1.1e6;
    b.foreign_notional = 1e6;
    b.domestic_currency = Currency::USD;
    b.foreign_currency = Currency::EUR;
    b.domestic_market_index = MarketIndex(Tag::SOFR);
    b.foreign_market_index = MarketIndex(Tag::EURIBOR3m);
    return b;
}

// The same two years and notionals with a fixed domestic USD leg against a floating foreign EUR
// leg, so a single index is needed.
MakeFixFloatCrossCurrencySwap full_fix_float() {
    MakeFixFloatCrossCurrencySwap b;
    b.identifier = "FXCCY";
    b.start_date = ymd(2025, 1, 15);
    b.maturity_date = ymd(2027, 1, 15);
    b.domestic_notional = 1.1e6;
    b.foreign_notional = 1e6;
    b.fixed_rate = 0.035;
    // The annual frequency here belongs to the quoting of the rate and does not set how often the
    // leg pays: the fixed leg still comes out semiannual.
    b.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    b.domestic_currency = Currency::USD;
    b.foreign_currency = Currency::EUR;
    b.floating_index = MarketIndex(Tag::EURIBOR3m);
    return b;
}

// Periods, notionals and rates (spreads for floating coupons) of a leg's coupons.
template <class T>
std::vector<std::tuple<Date, Date, double, double>> coupons(const Leg<T>& leg) {
    // Coupons keep the order of the leg's cashflows, and flows that are neither fixed nor floating
    // coupons are left out, so the list's size is a count of periods. value_of turns an active
    // rate or spread into a double, giving the same tuple type for both number types.
    std::vector<std::tuple<Date, Date, double, double>> terms;
    for (const Cashflow<T>& flow : leg.cashflows) {
        if (const auto* c = std::get_if<FixedRateCoupon<T>>(&flow))
            terms.emplace_back(c->accrual_start, c->accrual_end, c->notional, value_of(c->rate.rate));
        if (const auto* c = std::get_if<FloatingRateCoupon<T>>(&flow))
            terms.emplace_back(c->accrual_start(), c->accrual_end(), c->notional(), value_of(c->spread()));
    }
    return terms;
}

TEST(CrossCurrencySwap, ReportsTheFirstMissingTermDatesFirst) {
    using F = MakeCrossCurrencySwap;
    // The list order is the order in which the builder must look at its terms. For the third entry
    // both dates stay set while the domestic notional and everything after it are unset, and the
    // error must name the domestic notional. Moving a check in the builder means moving its entry
    // here.
    expect_check_order<F>("float/float", full_float_float(),
                          [](F b) { return make_cross_currency_swap<double>(std::move(b)); },
                          {{"Start date", [](F& b) { b.start_date.reset(); }},
                           {"Maturity date", [](F& b) { b.maturity_date.reset(); }},
                           {"Domestic notional", [](F& b) { b.domestic_notional.reset(); }},
                           {"Foreign notional", [](F& b) { b.foreign_notional.reset(); }},
                           {"Domestic currency", [](F& b) { b.domestic_currency.reset(); }},
                           {"Foreign currency", [](F& b) { b.foreign_currency.reset(); }},
                           {"Domestic market index", [](F& b) { b.domestic_market_index.reset(); }},
                           {"Foreign market index", [](F& b) { b.foreign_market_index.reset(); }},
                           {"Identifier", [](F& b) { b.identifier.reset(); }}});
    using X = MakeFixFloatCrossCurrencySwap;
    // Built on DualFwd where the list above used double, so both number types go through the
    // checks. The missing floating_index is reported as the foreign market index, because the
    // floating leg is the foreign one.
    expect_check_order<X>("fix/float", full_fix_float(),
                          [](X b) { return make_fix_float_cross_currency_swap<DualFwd>(std::move(b)); },
                          {{"Start date", [](X& b) { b.start_date.reset(); }},
                           {"Maturity date", [](X& b) { b.maturity_date.reset(); }},
                           {"Domestic notional", [](X& b) { b.domestic_notional.reset(); }},
                           {"Foreign notional", [](X& b) { b.foreign_notional.reset(); }},
                           {"Fixed rate", [](X& b) { b.fixed_rate.reset(); }},
                           {"Rate definition", [](X& b) { b.rate_definition.reset(); }},
                           {"Domestic currency", [](X& b) { b.domestic_currency.reset(); }},
                           {"Foreign currency", [](X& b) { b.foreign_currency.reset(); }},
                           {"Foreign market index", [](X& b) { b.floating_index.reset(); }},
                           {"Identifier", [](X& b) { b.identifier.reset(); }}});

    // Only the foreign index missing; a leg builder's error passes through.
    MakeCrossCurrencySwap no_foreign_index = full_float_float();
    // The list above unsets the identifier along with this index; here the rest stays complete, so
    // the index alone must be enough to stop the build.
    no_foreign_index.foreign_market_index.reset();
    EXPECT_EQ(error_text(make_cross_currency_swap<double>(no_foreign_index)),
              "Value not set error: Foreign market index");
    MakeFixFloatCrossCurrencySwap reversed = full_fix_float();
    // A maturity a year before the start passes the presence checks and can only fail when a
    // schedule is made from it. Just the failure is asserted, not its text.
    reversed.maturity_date = ymd(2024, 1, 15);
    EXPECT_FALSE(make_fix_float_cross_currency_swap<double>(reversed).ok());
    // Each currency's notional is a size; the side gives the direction.
    MakeCrossCurrencySwap short_foreign = full_float_float();
    // A negative notional is refused rather than read as a reversed direction, and the message
    // names the leg's notional and its value.
    short_foreign.foreign_notional = -1.0;
    EXPECT_EQ(error_text(make_cross_currency_swap<double>(short_foreign)),
              "Invalid value error: position amounts must be finite and non-negative; use side for direction: "
              "Cross-currency swap foreign notional is -1");
}

TEST(CrossCurrencySwap, LegsFollowTheirOwnCurrencyNotionalAndSide) {
    const FloatFloatCrossCurrencySwap<double> ff = make_cross_currency_swap<double>(full_float_float()).take();
    ASSERT_EQ(ff.legs.size(), 2u);
    // These three arrays are indexed by leg: domestic first, then foreign. With no side given, the
    // domestic leg is received and the foreign leg paid.
    const Currency currencies[] = {Currency::USD, Currency::EUR};
    const double notionals[] = {1.1e6, 1e6};
    const Side sides[] = {Side::LongReceive, Side::PayShort};
    for (std::size_t i = 0; i < 2; ++i) {
        const Leg<double>& leg = ff.legs[i];
        EXPECT_EQ(leg.leg_index, i);
        EXPECT_EQ(leg.currency, currencies[i]);
        EXPECT_EQ(leg.side, sides[i]);
        EXPECT_EQ(leg.asset_class, AssetClass::Fx);
        const auto terms = coupons(leg);
        // Two years of quarterly periods make eight coupons on each leg. The count is asserted
        // before the loop, which would otherwise pass on an empty list.
        ASSERT_EQ(terms.size(), 8u) << "quarterly by default";
        for (const auto& term : terms) {
            EXPECT_EQ(std::get<2>(term), notionals[i]);
            // An unset spread is built as zero.
            EXPECT_EQ(std::get<3>(term), 0.0);
        }
    }
    EXPECT_EQ(*ff.legs[0].market_index, MarketIndex(Tag::SOFR));
    EXPECT_EQ(*ff.legs[1].market_index, MarketIndex(Tag::EURIBOR3m));
    EXPECT_EQ(ff.last_date(), ymd(2027, 1, 15));

    // PayShort reverses both sides; the same currency on both legs is accepted.
    MakeCrossCurrencySwap reversed = full_float_float();
    // The builder's side is that of the domestic leg, and the foreign leg takes the opposite one.
    reversed.side = Side::PayShort;
    reversed.foreign_currency = Currency::USD;
    reversed.foreign_market_index = MarketIndex(Tag::SOFR);
    // Set on the domestic side alone, to show that it stays there: the foreign leg must still
    // report zero.
    reversed.domestic_spread = 0.001;
    const FloatFloatCrossCurrencySwap<double> rev = make_cross_currency_swap<double>(reversed).take();
    EXPECT_EQ(rev.legs[0].side, Side::PayShort);
    EXPECT_EQ(rev.legs[1].side, Side::LongReceive);
    EXPECT_EQ(*rev.legs[0].spread, 0.001);
    EXPECT_EQ(*rev.legs[1].spread, 0.0);

    // Fixed/float: semiannual fixed domestic leg, quarterly floating foreign leg.
    const FixFloatCrossCurrencySwap<double> xf = make_fix_float_cross_currency_swap<double>(full_fix_float()).take();
    // Over two years, four semiannual periods against eight quarterly ones.
    EXPECT_EQ(coupons(xf.legs[0]).size(), 4u);
    EXPECT_EQ(coupons(xf.legs[1]).size(), 8u);
    EXPECT_TRUE(xf.legs[0].rate.has_value());
    EXPECT_EQ(xf.legs[0].side, Side::LongReceive);
    EXPECT_EQ(xf.legs[1].side, Side::PayShort);
    // Both legs are classed as FX, the fixed one included, even though their coupons are interest
    // rate flows.
    EXPECT_EQ(xf.legs[0].asset_class, AssetClass::Fx);
    EXPECT_EQ(xf.legs[1].asset_class, AssetClass::Fx);
    EXPECT_EQ(*xf.legs[1].spread, 0.0);
    EXPECT_EQ(xf.floating_index, MarketIndex(Tag::EURIBOR3m));
}

TEST(CrossCurrencySwap, PlainAndActiveBuildsAgree) {
    // The calendar and convention are set so that the comparison covers adjusted dates as well,
    // and the non-zero spread would reveal a leg that lost it.
    MakeFixFloatCrossCurrencySwap terms = full_fix_float();
    terms.spread = 0.002;
    terms.calendar = Calendar::target();
    terms.business_day_convention = BusinessDayConvention::ModifiedFollowing;
    const FixFloatCrossCurrencySwap<double> plain = make_fix_float_cross_currency_swap<double>(terms).take();
    // Only the active build runs while recording is on, so a node on the tape could come from
    // nothing else in this test.
    start_recording();
    const FixFloatCrossCurrencySwap<DualFwd> active = make_fix_float_cross_currency_swap<DualFwd>(terms).take();
    stop_recording();
    // The fixed rate and the spread are constants: the build records nothing.
    EXPECT_EQ(tape_node_count(), 0u);
    // A later sensitivity run can therefore not find the contract's fixed rate among its inputs;
    // it is a term of the trade, not a market variable.
    EXPECT_FALSE(active.legs[0].rate->rate.has_node());
    for (std::size_t i = 0; i < 2; ++i) {
        // The tuples are compared exactly, doubles included, so the number type may not affect
        // dates, notionals or rates at all.
        EXPECT_EQ(coupons(plain.legs[i]), coupons(active.legs[i])) << "leg " << i;
        EXPECT_EQ(plain.legs[i].end_date, active.legs[i].end_date);
    }

    MakeCrossCurrencySwap ff = full_float_float();
    ff.calendar = Calendar::target();
    ff.business_day_convention = BusinessDayConvention::Following;
    const FloatFloatCrossCurrencySwap<double> plain_ff = make_cross_currency_swap<double>(ff).take();
    // The float/float pair is compared without recording, so this part covers values only.
    const FloatFloatCrossCurrencySwap<DualFwd> active_ff = make_cross_currency_swap<DualFwd>(ff).take();
    for (std::size_t i = 0; i < 2; ++i) EXPECT_EQ(coupons(plain_ff.legs[i]), coupons(active_ff.legs[i]));
}

// The builder's calendar and business-day convention reach both legs: from a
// Saturday start, quarterly and semiannual periods that would end on a weekend end
// on the next TARGET business day in each leg.
TEST(CrossCurrencySwap, BothLegsTakeTheCalendarAndConvention) {
    const Calendar target = Calendar::target();
    // Takes either builder by value and returns the changed copy; it works for both types because
    // they share these four field names.
    auto on_target = [&](auto builder) {
        builder.start_date = ymd(2025, 2, 15);
        builder.maturity_date = ymd(2027, 2, 15);
        builder.calendar = target;
        builder.business_day_convention = BusinessDayConvention::Following;
        return builder;
    };
    // The swaps are temporaries, so the table keeps their legs itself. Both swap types hold their
    // legs as the same vector type, which lets one loop serve both.
    const std::pair<const char*, std::vector<Leg<double>>> cases[] = {
        {"float/float", make_cross_currency_swap<double>(on_target(full_float_float())).take().legs},
        {"fix/float", make_fix_float_cross_currency_swap<double>(on_target(full_fix_float())).take().legs},
    };
    for (const auto& [what, legs] : cases) {
        for (const Leg<double>& leg : legs) {
            // Without this, a leg that produced no coupons would pass, as the loop below would
            // have nothing to check.
            ASSERT_FALSE(coupons(leg).empty()) << what;
            // For example, a quarterly period ending on Saturday 15 November 2025 should move to
            // Monday the 17th, and a semiannual one ending on Sunday 15 February 2026 to Monday
            // the 16th. A leg built without the calendar would keep the weekend date and fail.
            for (const auto& [start, end, notional, rate] : coupons(leg))
                EXPECT_TRUE(target.is_business_day(end)) << what << " leg " << leg.leg_index << " " << end.to_string();
        }
    }
}

}  // namespace
}  // namespace corvane
