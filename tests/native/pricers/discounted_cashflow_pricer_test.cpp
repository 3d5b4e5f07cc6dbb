/*
 * Prices legs of cashflows through DiscountedCashflowPricer::price_leg and checks values, error
 * texts and curve sensitivities against closed formulas or finite differences. Small builders make
 * coupons, legs and flat-curve markets, and state_of turns a market into the ValuationState that
 * pricing reads and writes its price into. After a recorded pricing, a backward sweep from
 * state.price leaves adjoints on the curve nodes, which append_pillar_adjoints collects per
 * pillar. The recording and its tape are reached through free functions, so a test that leaves a
 * recording open has to close it itself.
 */
#include <gtest/gtest.h>

#include <cmath>

#include "pricer_test_support.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "pricers/rates/discounted_cashflow_pricer.hpp"

namespace corvane {
namespace {

using namespace testing;

const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex estr(MarketIndex::Tag::ESTR);
// Selects the curve that discounts EUR flows under USD collateral; csa_market stores its 1% curve
// under this index.
const MarketIndex eur_usd = MarketIndex::collateral(Currency::EUR, Currency::USD);

// Both helpers step from the shared evaluation date, 2 January 2025, so years(1) and months(12)
// are the same day and hit the same curve date.
Date years(int n) { return reference.advance(n, TimeUnit::Years); }
Date months(int n) { return reference.advance(n, TimeUnit::Months); }

// Closed form for a flat, continuously compounded curve, kept apart from the curve code so that it
// can check it. One year is 365/365, so df(0.03, years(1)) is exp(-0.03), about 0.97045.
double df(double rate, Date date) { return std::exp(-rate * year_fraction(DayCounter::Actual365, reference, date)); }

// The coupon pays on its accrual end. Interest is simple on Actual360 while discounting runs on
// Actual365, so a one-year coupon accrues 365/360 of its rate: 5% on 100 pays about 5.0694.
Cashflow<DualFwd> fixed(double rate, double notional, Date start, Date end) {
    return FixedRateCoupon<DualFwd>{CouponRate<DualFwd>{DualFwd(rate), Frequency::Annual, Compounding::Simple,
                                                        DayCounter::Actual360},
                                    notional, start, end, end};
}

// The coupon is built without a fixing; pricing has to find a stored one or forecast the rate from
// a curve. It also pays on its accrual end.
Cashflow<DualFwd> floating(const MarketIndex& index, double notional, double spread, Date start, Date end) {
    return FloatingRateCoupon<DualFwd>(notional, DualFwd(spread), index, start, end, end);
}

// Leaving out both indexes makes the pricer look for a curve by the leg's currency, which several
// cases rely on. The market index serves forecasting and fixings, the discount index only
// discounting.
Leg<DualFwd> leg(std::vector<Cashflow<DualFwd>> flows, Currency currency, Side side,
                 std::optional<MarketIndex> market_index = std::nullopt,
                 std::optional<MarketIndex> discount_index = std::nullopt) {
    Leg<DualFwd> result;
    result.cashflows = std::move(flows);
    result.currency = currency;
    result.side = side;
    result.market_index = std::move(market_index);
    result.discount_index = std::move(discount_index);
    // An arbitrary but recognisable number: the expected error texts below quote it as "leg 7".
    result.leg_index = 7;
    return result;
}

// With a single curve the USD discount curve is unambiguous, so legs without an index can still be
// priced here.
Market usd_market() {
    return Market{{flat_curve(CurveKind::Discount, sofr, "SOFR", 0.03)}, {}, {}, {}};
}

TEST(DiscountedCashflowPricer, DiscountsEveryCashflowWithTheLegSign) {
    // This is 365/360, about 1.01389, because the fixed coupon accrues on Actual360.
    const double yf = year_fraction(DayCounter::Actual360, reference, years(1));
    struct Case {
        const char* name;
        Leg<DualFwd> leg;
        double expected;
    };
    // Two signs multiply: the leg's side, and the flow's own direction, where a disbursement
    // counts opposite to a redemption. A disbursement of 100 on a paying leg is therefore worth
    // +100 times the discount factor. The pay-side case at two years gives -100 * exp(-0.06),
    // about -94.18.
    const Case cases[] = {
        {"fixed coupon and redemption",
         leg({fixed(0.05, 100.0, reference, years(1)), Redemption{100.0, years(1)}}, Currency::USD,
             Side::LongReceive, sofr),
         (0.05 * yf * 100.0 + 100.0) * df(0.03, years(1))},
        {"pay side", leg({Redemption{100.0, years(2)}}, Currency::USD, Side::PayShort, sofr),
         -100.0 * df(0.03, years(2))},
        {"disbursement on a receiving leg", leg({Disbursement{100.0, years(1)}}, Currency::USD, Side::LongReceive),
         -100.0 * df(0.03, years(1))},
        {"disbursement on a paying leg", leg({Disbursement{100.0, years(1)}}, Currency::USD, Side::PayShort),
         100.0 * df(0.03, years(1))},
        {"leg without flows", leg({}, Currency::USD, Side::LongReceive), 0.0},
        // Flows paid before or on the evaluation date are settled: they add nothing,
        // and a settled floating coupon needs no fixing.
        {"settled flows", leg({Redemption{10.0, reference.advance(-10, TimeUnit::Days)}, Redemption{10.0, reference},
                               floating(sofr, 100.0, 0.0, reference.advance(-90, TimeUnit::Days), reference),
                               Redemption{100.0, years(1)}},
                              Currency::USD, Side::LongReceive, sofr),
         100.0 * df(0.03, years(1))},
    };
    for (const Case& c : cases) {
        // A fresh state for each case keeps a price left by the previous case from satisfying the
        // check on state.price.
        ValuationState state = state_of(usd_market());
        const Result<double> value = DiscountedCashflowPricer::price_leg(nullptr, c.leg, state);
        ASSERT_TRUE(value.ok()) << c.name << ": " << value.error().to_string();
        EXPECT_NEAR(*value, c.expected, 1e-10) << c.name;
        ASSERT_TRUE(state.price.has_value()) << c.name;
        // Exact equality is intended: the returned number is the value part of the stored price,
        // not a second computation.
        EXPECT_EQ(state.price->v(), *value) << c.name;
        // A successful pricing closes its recording before it returns, yet the stored price can
        // still be swept afterwards.
        EXPECT_FALSE(is_recording()) << c.name;
    }
    // Amounts enter as constants: further flows read more discount factors but add no leaf.
    const auto leaves_after = [](const Leg<DualFwd>& priced) {
        // Both legs are priced on equal markets, so a difference in leaf count could only come
        // from the leg's flows. Three flows on three dates must give the same count as one.
        ValuationState state = state_of(usd_market());
        EXPECT_TRUE(DiscountedCashflowPricer::price_leg(nullptr, priced, state).ok());
        return tape_leaf_count();
    };
    EXPECT_EQ(leaves_after(leg({Redemption{100.0, years(1)}, Redemption{50.0, years(2)}, Disbursement{30.0, years(3)}},
                               Currency::USD, Side::LongReceive)),
              leaves_after(leg({Redemption{100.0, years(1)}}, Currency::USD, Side::LongReceive)));
    // No legs at all is a valid input: the result is zero and a price is still stored, so callers
    // can read state.price without a special case.
    ValuationState state = state_of(usd_market());
    const Result<double> empty = DiscountedCashflowPricer::price_leg(nullptr, std::span<const Leg<DualFwd>>(), state);
    ASSERT_TRUE(empty.ok());
    EXPECT_EQ(*empty, 0.0);
    EXPECT_EQ(state.price->v(), 0.0);
}

// Legs valued together read each (curve, date) once however their dates
// interleave and repeat: the total, and its sweep to the curve, are the sums of
// the legs valued one by one, for one to five legs (an empty one among them).
TEST(DiscountedCashflowPricer, LegsTogetherValueAsTheSumOfEachAlone) {
    // The legs share payment dates out of order: month 9 ends the first leg and then opens the
    // redemption leg, which steps back to months 3 and 4. Month 4 appears again in the last leg as
    // both a period boundary and a payment date.
    const std::vector<Leg<DualFwd>> all = {
        leg({floating(sofr, 100.0, 0.001, reference, months(3)), floating(sofr, 100.0, 0.001, months(3), months(6)),
             floating(sofr, 100.0, 0.001, months(6), months(9))},
            Currency::USD, Side::LongReceive, sofr),
        leg({fixed(0.03, 100.0, reference, months(6)), fixed(0.03, 100.0, months(6), years(1))}, Currency::USD,
            Side::PayShort, sofr),
        leg({}, Currency::USD, Side::LongReceive, sofr),
        leg({Redemption{50.0, months(9)}, Redemption{20.0, months(3)}, Disbursement{10.0, months(4)}}, Currency::USD,
            Side::LongReceive, sofr),
        leg({floating(sofr, 70.0, -0.002, months(1), months(4)), floating(sofr, 70.0, -0.002, months(4), years(1))},
            Currency::USD, Side::PayShort, sofr),
    };
    // The value of one recorded valuation and its sweep to the curve's pillars.
    const auto value_and_adjoints = [](std::span<const Leg<DualFwd>> legs) {
        // Each valuation gets its own state and so its own curves, which keeps adjoints of one
        // sweep from adding to those of the next.
        ValuationState state = state_of(usd_market());
        EXPECT_TRUE(DiscountedCashflowPricer::price_leg(nullptr, legs, state).ok());
        EXPECT_TRUE(state.price->backward().ok());
        PillarAdjoints adjoints;
        // The curve is borrowed only after pricing and sweep are done, and the guard is a
        // temporary that ends with the statement.
        EXPECT_TRUE(append_pillar_adjoints(*(*MarketDataResponse::curve(state.response, sofr))->borrow(), adjoints).ok());
        return std::pair(state.price->v(), adjoints.values);
    };
    // Prefixes of the list are priced, so count 3 is the first to include the empty leg and count
    // 5 covers the whole list.
    for (std::size_t count = 1; count <= all.size(); ++count) {
        const std::span<const Leg<DualFwd>> legs(all.data(), count);
        double value = 0.0;
        std::vector<double> adjoints;
        for (const Leg<DualFwd>& one : legs) {
            const auto [v, a] = value_and_adjoints(std::span(&one, 1));
            value += v;
            // Only the first leg really grows the vector, from empty to one zero per pillar; later
            // calls leave the size and the running sums alone.
            adjoints.resize(a.size(), 0.0);
            for (std::size_t k = 0; k < a.size(); ++k) adjoints[k] += a[k];
        }
        const auto [together, together_adjoints] = value_and_adjoints(legs);
        // Adding leg totals rounds differently from adding all flows in one run, hence a tolerance
        // rather than equality.
        EXPECT_NEAR(together, value, 1e-12) << count << " legs";
        ASSERT_EQ(together_adjoints.size(), adjoints.size()) << count << " legs";
        for (std::size_t k = 0; k < adjoints.size(); ++k) {
            EXPECT_NEAR(together_adjoints[k], adjoints[k], 1e-12) << count << " legs, pillar " << k;
        }
        // The same legs without a tape must give the same bits, since recording may not change the
        // arithmetic of the value.
        ValuationState state = state_of(usd_market());
        state.tape = TapeUse::ValueOnly;
        const Result<double> unrecorded = DiscountedCashflowPricer::price_leg(nullptr, legs, state);
        ASSERT_TRUE(unrecorded.ok()) << count << " legs";
        EXPECT_EQ(*unrecorded, together) << count << " legs";
    }
}

TEST(DiscountedCashflowPricer, FixesTermCouponsFromFixingsOrForwards) {
    Market market = usd_market();
    // The past coupon starts on New Year's Day: it fixes on the business day before.
    const Date yesterday = reference.advance(-1, TimeUnit::Days);
    // The start date, 1 January 2025, is a holiday, so the lookup moves back to 31 December 2024.
    const Date fixing_date = Date::from_ymd(2024, 12, 31);
    market.fixings.push_back({sofr, fixing_date, 0.041, ""});
    // A decoy on the unadjusted start date: if the lookup did not step back to the business day,
    // the coupon would fix at 9.9% instead of 4.1%.
    market.fixings.push_back({sofr, yesterday, 0.099, ""});
    // Term coupons, looked up and forecast under the leg's index.
    const MarketIndex term3m(MarketIndex::Tag::TermSOFR3m);
    // The first coupon started before the evaluation date and needs a stored fixing; the second
    // starts on it and needs none. The leg index is SOFR although the coupons name the three-month
    // term index, so the fixings above are stored under SOFR.
    const Leg<DualFwd> term = leg({floating(term3m, 100.0, 0.001, yesterday, months(6)),
                                   floating(term3m, 100.0, 0.001, reference, months(12))},
                                  Currency::USD, Side::LongReceive, sofr);
    ValuationState state = state_of(market);
    const Result<double> value = DiscountedCashflowPricer::price_leg(nullptr, term, state);
    ASSERT_TRUE(value.ok()) << value.error().to_string();

    // Valuing reads the legs only: the rates it fixes are handed out on request.
    const auto& past = std::get<FloatingRateCoupon<DualFwd>>(term.cashflows[0]);
    // The references point into term itself, so a fixing written back into the leg by pricing
    // would show up here.
    const auto& future = std::get<FloatingRateCoupon<DualFwd>>(term.cashflows[1]);
    EXPECT_FALSE(past.fixing() || future.fixing());
    // The result lines up with the leg's cashflows by position: entry 0 is the past coupon, entry
    // 1 the forecast one. An entry is optional, so each is checked before it is read.
    const Result<std::vector<std::optional<double>>> rates =
        DiscountedCashflowPricer::coupon_fixings(std::span(&term, 1), state);
    ASSERT_TRUE(rates.ok()) << rates.error().to_string();
    ASSERT_EQ(rates->size(), 2u);
    ASSERT_TRUE((*rates)[0] && (*rates)[1]);
    EXPECT_EQ(*(*rates)[0], 0.041);
    // The coupon starting on the evaluation date is forecast from the curve.
    const CurveElement* curve = *MarketDataResponse::curve(state.response, sofr);
    // The forward must be asked for in the coupon's own terms, simple on Actual360. On the flat 3%
    // curve that is (exp(0.03) - 1) / (365/360), about 3.0037%.
    const double forward = curve->borrow()->forward_rate(reference, months(12), {DayCounter::Actual360, Compounding::Simple, Frequency::Annual})->v();
    EXPECT_NEAR(*(*rates)[1], forward, 1e-14);
    // The spread is added to each rate before accrual. The past coupon accrues from its true
    // start, 182 days to 2 July 2025, although its fixing date is earlier: 0.042 * 182/360 * 100
    // is about 2.1233 before discounting.
    const double expected =
        (0.041 + 0.001) * year_fraction(DayCounter::Actual360, yesterday, months(6)) * 100.0 * df(0.03, months(6)) +
        (forward + 0.001) * year_fraction(DayCounter::Actual360, reference, months(12)) * 100.0 * df(0.03, months(12));
    EXPECT_NEAR(*value, expected, 1e-12);

    // Without the stored fixing the past coupon cannot be valued.
    ValuationState bare = state_of(usd_market());
    const Result<double> missing = DiscountedCashflowPricer::price_leg(nullptr, term, bare);
    ASSERT_FALSE(missing.ok());
    EXPECT_EQ(missing.error().to_string(),
              "Not found error: Fixing for index SOFR on date " + fixing_date.to_string() + " not found.");
    EXPECT_FALSE(bare.price.has_value());
}

TEST(DiscountedCashflowPricer, ReportsEachFailure) {
    // SOFR and the three-month curve both serve USD, which is what makes the currency ambiguous.
    // The equity curve is added beside them as a curve that is not a rate curve.
    Market two_usd_curves = usd_market();
    two_usd_curves.curves.push_back(flat_curve(CurveKind::Discount, MarketIndex::Tag::TermSOFR3m, "T3M", 0.02));
    two_usd_curves.curves.push_back(flat_curve(CurveKind::Discount, MarketIndex::equity("USD"), "EQ", 0.02));
    // The market holds a discount curve, but one filed under an equity index, which does not count
    // as a USD discount curve: the matching case expects "not found".
    Market equity_only{{flat_curve(CurveKind::Discount, MarketIndex::equity("ACME"), "EQ", 0.02)}, {}, {}, {}};
    Leg<DualFwd> nonlinear = leg({}, Currency::USD, Side::LongReceive);
    // The flag alone decides: the leg has no flows, yet it is refused.
    nonlinear.is_linear = false;
    // An otherwise ordinary SOFR coupon whose rate goes through a payoff expression; its type is
    // enough for the pricer to refuse it.
    OptionEmbeddedCoupon<DualFwd> capped{std::nullopt, PayoffExpression::underlying(), sofr, 1.0, DualFwd(0.0),
                                         reference, years(1), years(1)};
    // Each case carries its own market, and with_response set to false removes the market data
    // from the state altogether. The error is compared as full text, so a change of wording in the
    // pricer has to be repeated here.
    struct Case {
        const char* name;
        Leg<DualFwd> leg;
        Market market;
        bool with_response;
        std::string error;
    };
    // Legs with floating coupons get a message of their own when no curve fits the currency; the
    // fixed legs below expect a different ending for the same condition.
    const std::string none_floating =
        "Not found error: No discount curve found for currency EUR. For derivative legs without CSA this curve is "
        "required as risk-free discounting curve.";
    // Which curve discounts depends on the flows. Without a policy, a leg with floating coupons is
    // discounted on the single curve of its currency and fails on none or several, even when both
    // its indexes are set. A fixed leg uses its index if it has one and searches by currency
    // otherwise. The case without a leg index sets a discount index, showing that this one does
    // not stand in for forecasting.
    const Case cases[] = {
        {"not linear", nonlinear, usd_market(), true,
         "Invalid value error: Leg 7 is not linear. DiscountedCashflowPricer only supports linear payoffs"},
        {"option-embedded coupon after a floating coupon",
         leg({floating(sofr, 1.0, 0.0, reference, years(1)), capped}, Currency::USD, Side::LongReceive, sofr),
         usd_market(), true,
         "Invalid value error: Option-embedded coupon found in leg 7. DiscountedCashflowPricer does not support "
         "non-linear payoffs"},
        {"constant amount", leg({ConstantAmount{1.0, years(1)}}, Currency::USD, Side::LongReceive, sofr), usd_market(),
         true,
         "Invalid value error: Unsupported cashflow type in leg 7. DiscountedCashflowPricer only supports "
         "FixedRateCoupon, FloatingRateCoupon, Redemption and Disbursement cashflows."},
        {"floating coupon without leg index",
         leg({floating(sofr, 1.0, 0.0, reference, years(1))}, Currency::USD, Side::LongReceive, std::nullopt, sofr),
         usd_market(), true, "Not found error: A market index must be set to price floating rate coupons."},
        {"floating leg without a curve of its currency",
         leg({floating(estr, 1.0, 0.0, reference, years(1))}, Currency::EUR, Side::LongReceive, estr), usd_market(),
         true, none_floating},
        {"floating leg with two curves of its currency ignores its own index",
         leg({floating(sofr, 1.0, 0.0, reference, years(1))}, Currency::USD, Side::LongReceive, sofr, sofr),
         two_usd_curves, true,
         "Invalid value error: Multiple discount curves found for currency USD. Set a leg market index or a discount "
         "policy to disambiguate discounting."},
        {"fixed leg without index or curve, only a non-rate curve",
         leg({Redemption{1.0, years(1)}}, Currency::USD, Side::LongReceive), equity_only, true,
         "Not found error: No discount curve found for currency USD. Provide a leg market index or load a risk-free "
         "curve for this currency."},
        {"fixed leg without index, two curves",
         leg({Redemption{1.0, years(1)}}, Currency::USD, Side::LongReceive), two_usd_curves, true,
         "Invalid value error: Multiple discount curves found for currency USD. Set leg market index to select "
         "discount curve explicitly."},
        {"empty leg still decides its curve", leg({}, Currency::EUR, Side::LongReceive), usd_market(), true,
         "Not found error: No discount curve found for currency EUR. Provide a leg market index or load a risk-free "
         "curve for this currency."},
        {"no response", leg({Redemption{1.0, years(1)}}, Currency::USD, Side::LongReceive), usd_market(), false,
         "Not found error: MarketDataResponse not available."},
        {"curve of the leg index missing", leg({Redemption{1.0, years(1)}}, Currency::USD, Side::LongReceive, estr),
         usd_market(), true, "Not found error: Curve for index ESTR"},
    };
    for (const Case& c : cases) {
        ValuationState state = state_of(c.market);
        // Dropping the response after state_of leaves the rest of the state as in the other cases.
        if (!c.with_response) state.response.reset();
        const Result<double> value = DiscountedCashflowPricer::price_leg(nullptr, c.leg, state);
        ASSERT_FALSE(value.ok()) << c.name;
        EXPECT_EQ(value.error().to_string(), c.error) << c.name;
        // A failed pricing leaves the price empty, so a caller cannot mistake a partial sum for a
        // result.
        EXPECT_FALSE(state.price.has_value()) << c.name;
    }
    // A fixed leg with its own discount index is discounted on it even beside an
    // ambiguous currency.
    ValuationState state = state_of(two_usd_curves);
    // The only index set is the discount index, pointing at the 2% curve. A result of exp(-0.02),
    // about 0.9802, shows that this curve was used and not the 3% SOFR curve.
    const Leg<DualFwd> own = leg({Redemption{1.0, years(1)}}, Currency::USD, Side::LongReceive, std::nullopt,
                                 MarketIndex(MarketIndex::Tag::TermSOFR3m));
    ASSERT_TRUE(DiscountedCashflowPricer::price_leg(nullptr, own, state).ok());
    EXPECT_NEAR(state.price->v(), df(0.02, years(1)), 1e-14);
}

// The four inputs differ on purpose: SOFR 3%, EUR under USD collateral 1%, ESTR 2% and a spot of
// 1.1 USD per EUR. A value then tells which curve and rate produced it.
Market csa_market() {
    Market market = usd_market();
    market.curves.push_back(flat_curve(CurveKind::Discount, eur_usd, "COLL", 0.01));
    market.curves.push_back(flat_curve(CurveKind::Discount, estr, "ESTR", 0.02));
    market.fx.push_back({Currency::EUR, Currency::USD, 1.1});
    return market;
}

// The legs mix the supported flow kinds, periods that start in the future and two currencies, so
// that the sensitivities reach each curve and the FX rate.
std::vector<Leg<DualFwd>> cross_currency_legs() {
    Leg<DualFwd> eur = leg({floating(estr, 100.0, 0.0, months(3), months(9)),
                            fixed(0.02, 100.0, months(9), months(15)), Redemption{100.0, months(15)}},
                           Currency::EUR, Side::LongReceive, estr);
    Leg<DualFwd> usd = leg({floating(sofr, 110.0, 0.002, reference, months(6)), Redemption{110.0, months(15)}},
                           Currency::USD, Side::PayShort, sofr);
    FloatingRateCoupon<DualFwd> overnight(110.0, DualFwd(0.0), sofr, months(6), months(12), months(12));
    // The check is an EXPECT because gtest's ASSERT macros return without a value and cannot be
    // used in a function that returns one.
    EXPECT_TRUE(overnight.with_overnight_conventions(OvernightConventions{}).ok());
    // This coupon pays at month 12 but is appended after the redemption at month 15, so the leg's
    // payment dates are not in order.
    usd.cashflows.push_back(overnight);
    return {std::move(eur), std::move(usd)};
}

TEST(DiscountedCashflowPricer, CollateralPolicyConvertsForeignLegsAtSpot) {
    // Under this policy USD flows discount on SOFR, EUR flows on the EUR/USD collateral curve, and
    // results are in USD.
    const SingleCurveCSADiscountPolicy policy(sofr, Currency::USD);
    const Leg<DualFwd> eur = leg({Redemption{100.0, years(1)}}, Currency::EUR, Side::LongReceive, estr);
    const Leg<DualFwd> usd = leg({Redemption{100.0, years(1)}}, Currency::USD, Side::LongReceive, estr);
    ValuationState state = state_of(csa_market());
    // ESTR is the leg's index but does not discount it: 100 * 1.1 * exp(-0.01) is about 108.91,
    // from spot and the collateral curve.
    ASSERT_TRUE(DiscountedCashflowPricer::price_leg(&policy, eur, state).ok());
    EXPECT_NEAR(state.price->v(), 100.0 * 1.1 * df(0.01, years(1)), 1e-12);
    // The same state is used again and its price is replaced. This USD leg carries the ESTR index,
    // yet the policy discounts it on SOFR.
    ASSERT_TRUE(DiscountedCashflowPricer::price_leg(&policy, usd, state).ok());
    EXPECT_NEAR(state.price->v(), 100.0 * df(0.03, years(1)), 1e-12);

    // Without a policy nothing is converted and the leg's own index discounts.
    ASSERT_TRUE(DiscountedCashflowPricer::price_leg(nullptr, leg({Redemption{100.0, years(1)}}, Currency::EUR,
                                                                 Side::LongReceive, eur_usd),
                                                    state)
                    .ok());
    // The value stays in EUR, about 99.00, although an FX rate is in the market.
    EXPECT_NEAR(state.price->v(), 100.0 * df(0.01, years(1)), 1e-12);

    // A missing FX store is reported.
    Market no_fx = csa_market();
    // The EUR leg needs a conversion under the policy, so the missing store has to end in an error
    // rather than an unconverted amount.
    no_fx.has_fx_store = false;
    ValuationState bare = state_of(no_fx);
    const Result<double> value = DiscountedCashflowPricer::price_leg(&policy, eur, bare);
    ASSERT_FALSE(value.ok());
    EXPECT_EQ(value.error().to_string(), "Not found error: FxStore not available.");
}

// Revalues the same trade on whatever market it is given; the finite differences call it on
// shifted markets. It has to price the same legs under the same policy as the swept valuation, or
// the two would not be comparable.
double cross_currency_value(const Market& market) {
    const SingleCurveCSADiscountPolicy policy(sofr, Currency::USD);
    const std::vector<Leg<DualFwd>> legs = cross_currency_legs();
    ValuationState state = state_of(market);
    const Result<double> value = DiscountedCashflowPricer::price_leg(&policy, legs, state);
    EXPECT_TRUE(value.ok()) << value.error().to_string();
    // The failure is already reported above; returning zero avoids reading a value from a failed
    // result.
    return value.ok() ? *value : 0.0;
}

TEST(DiscountedCashflowPricer, SweepGivesTheFiniteDifferenceSensitivities) {
    const Market market = csa_market();
    const SingleCurveCSADiscountPolicy policy(sofr, Currency::USD);
    const std::vector<Leg<DualFwd>> legs = cross_currency_legs();
    ValuationState state = state_of(market);
    ASSERT_TRUE(DiscountedCashflowPricer::price_leg(&policy, legs, state).ok());
    ASSERT_TRUE(state.price->backward().ok());
    PillarAdjoints adjoints;
    // The three curves append to one list, so labels and values stay aligned by position.
    for (const MarketIndex& index : {sofr, eur_usd, estr}) {
        ASSERT_TRUE(append_pillar_adjoints(*(*MarketDataResponse::curve(state.response, index))->borrow(), adjoints).ok());
    }
    // The FX rate is a leaf of the recording like the curve nodes, so its adjoint is read directly
    // once the sweep has run, and its label and value are added as a pair.
    const DualFwd fx = *state.response->fx->rate(Currency::EUR, Currency::USD);
    adjoints.labels.push_back("EUR/USD");
    adjoints.values.push_back(adjoint_or_zero(fx));
    const Sensitivities sensitivities =
        Sensitivities().set_labels(adjoints.labels).set_values(adjoints.values).build();
    expect_matches_finite_differences(sensitivities, market, cross_currency_value);
    // The forward-starting EUR coupon reaches the ESTR curve, the collateral curve discounts.
    EXPECT_NE(sensitivities.values()[std::find(sensitivities.labels().begin(), sensitivities.labels().end(),
                                               "ESTR_1Y") - sensitivities.labels().begin()],
              0.0);
}

// Registering the curves' nodes takes each curve exclusively: a read left open
// through another holder is a fault, and pricing works again once it has gone.
TEST(DiscountedCashflowPricer, RegisteringTheNodesWithAnOpenReadIsAFault) {
    const Market market = csa_market();
    const SingleCurveCSADiscountPolicy policy(sofr, Currency::USD);
    const std::vector<Leg<DualFwd>> legs = cross_currency_legs();
    ValuationState state = state_of(market);
    // The copy refers to the same curve as the response, so a read opened through it counts
    // against pricing.
    const CurveElement held = **MarketDataResponse::curve(state.response, estr);
    {
        // The guard lives until the end of this block; the second pricing must come after it.
        const CurveReadGuard open = held.borrow();
        // This is a misuse and not a market data failure, so it surfaces as an exception and not
        // as a failed Result.
        EXPECT_THROW((void)DiscountedCashflowPricer::price_leg(&policy, legs, state), InternalFault);
        // The exception left price_leg before its normal end, so the recording is stopped here by
        // hand before the next pricing.
        stop_recording();
    }
    EXPECT_TRUE(DiscountedCashflowPricer::price_leg(&policy, legs, state).ok());
    // Empties the tape so that nothing recorded here is carried beyond this test.
    clear_tape();
}

}  // namespace
}  // namespace corvane
