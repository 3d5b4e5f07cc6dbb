#include "instruments/calibration/calibration_pricing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <optional>
#include <span>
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

// Answers with the values it was given, and keeps what it is handed.
class TestMemo final : public CashflowValueMemo {
public:
    std::span<const std::optional<double>> recall(const void* leg, std::size_t count, const CalibrationCurve*,
                                                  const CalibrationCurve*) override {
        legs.push_back(leg);
        EXPECT_TRUE(answers.empty() || answers.size() == count);
        return answers;
    }
    void remember(const void*, std::size_t i, double value) override { remembered.emplace_back(i, value); }

    std::vector<const void*> legs;
    std::vector<std::optional<double>> answers;
    std::vector<std::pair<std::size_t, double>> remembered;
};

// A memo that answers for every cash flow replaces their valuation wholly: same
// present value bit for bit and no curve read; one that answers for some has only
// the others valued, in leg order; one that answers nothing sees every cash flow
// valued once.
TEST(CalibrationPricing, LegValueTakesTheCashflowValuesTheMemoAnswers) {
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
        ASSERT_EQ(memo.remembered.size(), n);
        for (std::size_t i = 0; i < n; ++i) EXPECT_EQ(memo.remembered[i].first, i);

        for (const std::pair<std::size_t, double>& flow : memo.remembered) memo.answers.push_back(flow.second);
        memo.remembered.clear();
        curve.reads = 0;
        EXPECT_EQ(*leg_present_value(set, leg, curve, &curve), plain);
        EXPECT_EQ(curve.reads, 0);
        EXPECT_TRUE(memo.remembered.empty());

        memo.answers.front() = std::nullopt;
        memo.answers.back() = std::nullopt;
        EXPECT_EQ(*leg_present_value(set, leg, curve, &curve), plain);
        ASSERT_EQ(memo.remembered.size(), n == 1 ? 1u : 2u);
        EXPECT_EQ(memo.remembered.front().first, 0u);
        EXPECT_EQ(memo.remembered.back().first, n - 1);
    }
}

}  // namespace
}  // namespace corvane
