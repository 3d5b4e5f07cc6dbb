#include "instruments/calibration/calibration_pricing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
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

// Answers for the cash flows it was told to, and keeps what it is handed.
class TestMemo final : public CashflowValueMemo {
public:
    std::optional<double> recall(const void* cashflow, const CalibrationCurve*, const CalibrationCurve*) override {
        for (const auto& [flow, value] : answers)
            if (flow == cashflow) return value;
        return std::nullopt;
    }
    void remember(const void* cashflow, double value) override { remembered.emplace_back(cashflow, value); }

    std::vector<std::pair<const void*, double>> answers;
    std::vector<std::pair<const void*, double>> remembered;
};

// A memo that recalls every cash flow replaces their valuation wholly: same
// present value bit for bit and no curve read; one that recalls none sees every
// cash flow valued once, in leg order.
TEST(CalibrationPricing, LegValueTakesTheCashflowsTheMemoRecalls) {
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
        ASSERT_EQ(memo.remembered.size(), leg.cashflows.size());
        for (std::size_t i = 0; i < leg.cashflows.size(); ++i)
            EXPECT_EQ(memo.remembered[i].first, static_cast<const void*>(&leg.cashflows[i]));

        memo.answers = memo.remembered;
        memo.remembered.clear();
        curve.reads = 0;
        EXPECT_EQ(*leg_present_value(set, leg, curve, &curve), plain);
        EXPECT_EQ(curve.reads, 0);
        EXPECT_TRUE(memo.remembered.empty());
    }
}

}  // namespace
}  // namespace corvane
