#include "instruments/calibration/calibration_pricing.hpp"

#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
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

}  // namespace
}  // namespace corvane
