#include "instruments/calibration/calibration_pricing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/policies/discount_policy.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/fx_store.hpp"
#include "quotes/quote_identifier.hpp"

namespace corvane {
namespace {

const Date reference = Date::from_ymd(2025, 3, 3);

// A flat 4 % curve that counts its reads.
class CountingCurve final : public CalibrationCurve {
public:
    Result<double> discount_factor(Date date) const override {
        ++reads;
        return std::exp(-0.04 * static_cast<double>(Date::days_between(date, reference)) / 365.0);
    }
    Result<double> forward_rate(Date, Date, const RateDefinition&) const override {
        ++reads;
        return 0.04;
    }
    mutable int reads = 0;
};

// Answers as it was told, and keeps what it is handed.
class TestMemo final : public CashflowValueMemo {
public:
    Recalled recall(const void* leg, std::size_t, const CalibrationCurve*, const CalibrationCurve*) override {
        legs.push_back(leg);
        return Recalled{start, total, values, open};
    }
    void remember(const void*, std::size_t i, double value, double running) override {
        remembered.push_back({i, value, running});
    }

    struct Remembered {
        std::size_t i;
        double value;
        double total;
    };
    std::vector<const void*> legs;
    std::size_t start = 0;
    double total = 0.0;
    std::vector<double> values;
    std::vector<std::uint32_t> open;
    std::vector<Remembered> remembered;
};

// A memo that answers for every cash flow, or skips a leading run with its total,
// replaces their valuation: the same present value bit for bit and no curve read
// for them; the cash flows it leaves open are valued, in leg order; one that
// answers nothing sees every cash flow valued once with its running total.
TEST(CalibrationPricing, LegValueTakesWhatTheMemoRecalls) {
    const Quote quote{parse_quote_identifier("OIS_USD_SOFR_5Y", '_').take(), 0.04, std::nullopt, std::nullopt};
    const CalibrationInstrument instrument = *CalibrationInstrument::from_quote(quote, reference, Level::Mid);
    const OIS& swap = std::get<OIS>(instrument.data().instrument);
    const SingleCurveCSADiscountPolicy csa{MarketIndex(MarketIndex::Tag::SOFR), Currency::USD};
    const FixedIncomeDiscountPolicy fixed_income{{}, true};
    const FxStore fx;
    const CountingCurve curve;
    for (const Leg<double>& leg : swap.legs) {
        CalibrationCurveSet set(reference, csa, fixed_income, fx);
        set.insert(MarketIndex(MarketIndex::Tag::SOFR), curve);
        const double plain = *leg_present_value(set, leg, curve, &curve);

        TestMemo memo;
        set.attach_cashflow_memo(&memo);
        EXPECT_EQ(*leg_present_value(set, leg, curve, &curve), plain);
        EXPECT_EQ(memo.legs, std::vector<const void*>{&leg});
        const std::size_t n = leg.cashflows.size();
        ASSERT_GE(n, 2u);
        ASSERT_EQ(memo.remembered.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(memo.remembered[i].i, i);
        EXPECT_EQ(memo.remembered.back().total, plain);
        const std::vector<TestMemo::Remembered> first = memo.remembered;

        struct Case {
            const char* name;
            std::size_t start;          // leading cash flows skipped with their total
            std::vector<bool> open;     // from `start` on: cash flows left to value (none: all valued)
            std::vector<std::size_t> valued;
        };
        const Case cases[] = {
            {"every value answered", 0, std::vector<bool>(n, false), {}},
            {"first and last valued", 0, [&] {
                 std::vector<bool> open(n, false);
                 open.front() = open.back() = true;
                 return open;
             }(), {0, n - 1}},
            {"leading run skipped, rest answered", 1, std::vector<bool>(n - 1, false), {}},
            {"leading run skipped, rest valued", n - 1, {}, {n - 1}},
        };
        for (const Case& c : cases) {
            SCOPED_TRACE(c.name);
            memo.start = c.start;
            memo.total = c.start == 0 ? 0.0 : first[c.start - 1].total;
            memo.values.clear();
            memo.open.clear();
            for (std::size_t i = 0; i < c.open.size(); ++i) {
                // An open cash flow's value must not be read: a wrong one shows.
                memo.values.push_back(c.open[i] ? -1e9 : first[c.start + i].value);
                if (c.open[i]) memo.open.push_back(static_cast<std::uint32_t>(c.start + i));
            }
            memo.remembered.clear();
            curve.reads = 0;
            EXPECT_EQ(*leg_present_value(set, leg, curve, &curve), plain);
            std::vector<std::size_t> valued;
            for (const TestMemo::Remembered& r : memo.remembered) valued.push_back(r.i);
            EXPECT_EQ(valued, c.valued);
            if (c.valued.empty()) { EXPECT_EQ(curve.reads, 0); }
        }
    }
}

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
    const CalibrationCurveSet set(reference, csa, fixed_income, fx);
    for (Side side : {Side::LongReceive, Side::PayShort}) {
        EXPECT_NEAR(*bond_price_from_yield(set, bond_leg(side), 100.0, 0.05), 100.0, 1e-12);
        const double y = 0.03;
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
    const auto error_of = [](const Result<double>& result) {
        return result.ok() ? std::string("no error") : result.error().to_string();
    };

    Leg<double> undisbursed = bond_leg(Side::LongReceive);
    undisbursed.cashflows.erase(undisbursed.cashflows.begin());
    Leg<double> no_rate = bond_leg(Side::LongReceive);
    no_rate.rate.reset();
    Leg<double> floating_bond = bond_leg(Side::LongReceive);
    floating_bond.cashflows.push_back(FloatingRateCoupon<double>(100.0, 0.0, sofr, reference, end, end));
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
             Leg<double> leg = floating_without_index;
             leg.market_index = sofr;
             return leg_present_value(set, leg, curve, nullptr);
         }(),
         "Value not set error: Missing forward curve"},
        {"constant amount", leg_present_value(set, constant, curve, &curve),
         "Invalid value error: Unsupported cashflow type for PV calculation"},
        {"equity leg", [&]() -> Result<double> {
             const CalibrationCurve* found = CORVANE_TRY(discount_curve_for_asset_class(set, equity));
             return found == nullptr ? 0.0 : 1.0;
         }(),
         "Invalid value error: Unsupported asset class for discounting: Equity"},
    };
    for (const Case& c : cases) EXPECT_EQ(error_of(c.result), c.error) << c.name;
}

}  // namespace
}  // namespace corvane
