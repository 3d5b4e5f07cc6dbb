/*
 * Checks the functions that turn a leg and curves into a price, below the level of whole
 * instruments. One group derives a bond price from a yield and so needs no market curve; the
 * others pass a flat test curve straight to the leg pricing. The refusal table feeds in legs that
 * each lack or contain one thing the pricing cannot handle, and the last test makes sure that
 * pricing leaves the leg as it was.
 */
#include "instruments/calibration/calibration_pricing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "discount_policies/discount_policy.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/fx_store.hpp"
#include "quotes/quote_identifier.hpp"

namespace corvane {
namespace {

const Date reference = Date::from_ymd(2025, 3, 3);

// A flat 4 % curve that counts its reads.
class CountingCurve final : public CalibrationCurve {
public:
    // Actual days over 365, so one year from the reference date gives exp(-0.04), about 0.9608.
    Result<double> discount_factor(Date date) const override {
        ++reads;
        return std::exp(-0.04 * static_cast<double>(Date::days_between(date, reference)) / 365.0);
    }
    // Ignores its dates and does not follow from the discount factors above; a constant keeps the
    // expected coupon rate easy to write down.
    Result<double> forward_rate(Date, Date, const RateDefinition&) const override {
        ++reads;
        return 0.04;
    }
    mutable int reads = 0;
};

// Neither year contains a 29 February, so Actual365 gives a year fraction of exactly 1 and each
// coupon pays 5. The disbursement must stay the first cashflow, because a later test removes it by
// position.
Leg<double> bond_leg(Side side) {
    const CouponRate<double> rate{0.05, Frequency::Annual, Compounding::Compounded, DayCounter::Actual365};
    const Date one = reference.advance(1, TimeUnit::Years);
    const Date two = reference.advance(2, TimeUnit::Years);
    Leg<double> leg;
    leg.side = side;
    leg.rate = rate;
    leg.cashflows = {Disbursement{100.0, reference}, FixedRateCoupon<double>{rate, 100.0, reference, one, one},
                     FixedRateCoupon<double>{rate, 100.0, one, two, two}, Redemption{100.0, two}};
    return leg;
}

// A 5 % annual bond priced at its own yield is at par on either side: the curve
// nodes sit on the payment dates (the repeated last date gives one node) and are
// compounded from the disbursement date.
TEST(CalibrationPricing, BondPriceFromYield) {
    const SingleCurveCSADiscountPolicy csa{MarketIndex(MarketIndex::Tag::SOFR), Currency::USD};
    const FixedIncomeDiscountPolicy fixed_income{{}, true};
    const FxStore fx;
    // No curve is inserted: the yield alone determines the discounting.
    const CalibrationCurveSet set(reference, csa, fixed_income, fx);
    for (Side side : {Side::LongReceive, Side::PayShort}) {
        // At the coupon rate the flows give 5 / 1.05 + 105 / 1.1025 = 4.762 + 95.238 = 100. The
        // price is positive for both sides, so the sign of the leg drops out.
        EXPECT_NEAR(*bond_price_from_yield(set, bond_leg(side), 100.0, 0.05), 100.0, 1e-12);
        const double y = 0.03;
        // Gives about 103.827, above par because the yield is below the coupon.
        const double expected = 5.0 / (1.0 + y) + 105.0 / ((1.0 + y) * (1.0 + y));
        EXPECT_NEAR(*bond_price_from_yield(set, bond_leg(side), 100.0, y), expected, 1e-12);
    }
}

TEST(CalibrationPricing, RefusesLegsItCannotPrice) {
    const SingleCurveCSADiscountPolicy csa{MarketIndex(MarketIndex::Tag::SOFR), Currency::USD};
    const FixedIncomeDiscountPolicy fixed_income{{}, true};
    const FxStore fx;
    const CountingCurve curve;
    CalibrationCurveSet set(reference, csa, fixed_income, fx);
    set.insert(MarketIndex(MarketIndex::Tag::SOFR), curve);
    const MarketIndex sofr(MarketIndex::Tag::SOFR);
    const Date end = reference.advance(1, TimeUnit::Years);
    // Success becomes a visible text, so a row that is priced after all fails with a readable
    // difference.
    const auto error_of = [](const Result<double>& result) {
        return result.ok() ? std::string("no error") : result.error().to_string();
    };

    Leg<double> undisbursed = bond_leg(Side::LongReceive);
    undisbursed.cashflows.erase(undisbursed.cashflows.begin());
    Leg<double> no_rate = bond_leg(Side::LongReceive);
    no_rate.rate.reset();
    Leg<double> floating_bond = bond_leg(Side::LongReceive);
    // The fixed rate and the disbursement stay in place, which leaves the added floating coupon as
    // the only cause for refusal.
    floating_bond.cashflows.push_back(FloatingRateCoupon<double>(100.0, 0.0, sofr, reference, end, end));
    // The coupon carries the SOFR index but the leg does not, and the forward calculation asks the
    // leg.
    Leg<double> floating_without_index;
    floating_without_index.cashflows = {FloatingRateCoupon<double>(100.0, 0.0, sofr, reference, end, end)};
    Leg<double> constant;
    constant.cashflows = {ConstantAmount{1.0, end}};
    Leg<double> equity;
    equity.asset_class = AssetClass::Equity;

    struct Case {
        const char* name;
        Result<double> result;
        std::string error;
    };
    // The pricing calls run while this table is being filled, so each row already holds its
    // result.
    const Case cases[] = {
        {"bond yield without disbursement", bond_price_from_yield(set, undisbursed, 100.0, 0.05),
         "Value not set error: Initial disbursement date for yield calibration"},
        {"bond yield without rate", bond_price_from_yield(set, no_rate, 100.0, 0.05),
         "Value not set error: Fixed-leg rate definition"},
        {"bond yield with a floating coupon", bond_price_from_yield(set, floating_bond, 100.0, 0.05),
         "Invalid value error: Yield calibration requires a fixed-rate leg"},
        {"normalised price without disbursement", normalized_fixed_leg_price(set, undisbursed, 100.0, curve),
         "Invalid value error: Cannot normalize fixed-leg price without an initial disbursement"},
        {"floating coupon without leg index", leg_present_value(set, floating_without_index, curve, &curve),
         "Invalid value error: Floating leg market index is required for forward rate calculation"},
        {"floating coupon without forward curve",
         [&] {
             // Works on a copy with the leg index set, which gets past the index check and reaches
             // the missing forward curve.
             Leg<double> leg = floating_without_index;
             leg.market_index = sofr;
             return leg_present_value(set, leg, curve, nullptr);
         }(),
         "Value not set error: Missing forward curve"},
        {"constant amount", leg_present_value(set, constant, curve, &curve),
         "Invalid value error: Unsupported cashflow type for PV calculation"},
        {"equity leg", [&]() -> Result<double> {
             // CORVANE_TRY returns the error from the enclosing lambda, which is why the lambda
             // states Result<double> as its return type. The numbers after it only turn a found
             // curve into that type.
             const CalibrationCurve* found = CORVANE_TRY(discount_curve_for_asset_class(set, equity));
             return found == nullptr ? 0.0 : 1.0;
         }(),
         "Invalid value error: Unsupported asset class for discounting: Equity"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.result), c.error) << c.name;
}

// Pricing a floating leg reads its coupons and leaves their fixing cells empty, so
// a shared instrument stays the same whoever prices it.
TEST(CalibrationPricing, FloatingLegIsReadNotWritten) {
    const SingleCurveCSADiscountPolicy csa{MarketIndex(MarketIndex::Tag::SOFR), Currency::USD};
    const FixedIncomeDiscountPolicy fixed_income{{}, true};
    const FxStore fx;
    const CountingCurve curve;
    // Stays without curves, since the discount and forward curves are handed to the pricing
    // directly.
    const CalibrationCurveSet set(reference, csa, fixed_income, fx);
    const MarketIndex sofr(MarketIndex::Tag::SOFR);
    const Date end = reference.advance(1, TimeUnit::Years);
    Leg<double> leg;
    leg.market_index = sofr;
    leg.cashflows = {FloatingRateCoupon<double>(100.0, 0.001, sofr, reference, end, end)};
    // Refers to the coupon inside the leg, so the last check looks at the very object that was
    // priced and not at a copy.
    const auto& coupon = std::get<FloatingRateCoupon<double>>(leg.cashflows[0]);
    const double value = *leg_present_value(set, leg, curve, &curve);
    const double year = year_fraction(coupon.day_counter(), reference, end);
    // Notional times year fraction times the forward 0.04 plus the spread 0.001, discounted from
    // the payment date. The year fraction uses the coupon's own day counter.
    EXPECT_NEAR(value, 100.0 * year * (0.04 + 0.001) * *curve.discount_factor(end), 1e-12);
    EXPECT_FALSE(coupon.fixing().has_value());
}

}  // namespace
}  // namespace corvane
