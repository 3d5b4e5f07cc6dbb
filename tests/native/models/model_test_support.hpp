// Helpers shared by the model tests: a flat continuously compounded curve on plain
// or active numbers, and the shown text of a failed result.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "ad/forward.hpp"
#include "error_text.hpp"
#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane::testing {

// DF(t) = exp(-rate t) under Actual365 from the reference date.
template <class N>
class FlatCurve final : public YieldTermStructure<N> {
public:
    FlatCurve(N rate, Date reference = Date::from_ymd(2025, 1, 2)) : rate_(rate), reference_(reference) {}

    Date reference_date() const override { return reference_; }
    Result<N> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(DayCounter::Actual365, reference_, date));
    }
    Result<N> forward_rate(Date, Date, const RateDefinition&) const override {
        return CoreError::not_implemented("forward_rate");
    }
    std::vector<std::pair<Date, N>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<N> discount_factor_from_time(double t) const override {
        using std::exp;
        if (t < 0.0) return CoreError::invalid_value("Time must be non-negative");
        if (t == 0.0) return N(1.0);
        return exp(-(rate_ * t));
    }
    Result<N> forward_rate_from_time(double t1, double t2) const override {
        if (std::abs(t2 - t1) < 1e-10) t2 = t1 + 1e-6;
        const N p1 = CORVANE_TRY(discount_factor_from_time(t1));
        const N p2 = CORVANE_TRY(discount_factor_from_time(t2));
        return (p1 / p2 - 1.0) / (t2 - t1);
    }

private:
    N rate_;
    Date reference_;
};

// Gives `m` the plans a path loop makes of its dates and requests, on the calling
// thread's tape, in its order: the response plan with `reads` when given, then the
// step plan of `rates` when given (with the quadratures `kept` when given).
inline Result<void> plan_model(LgmMarketModel& m, std::optional<LgmIndexReads> reads,
                               std::optional<std::vector<IntegratedRate>> rates, LgmQuadratures* kept = nullptr) {
    LgmModelPlans plans;
    if (reads) plans.responses = CORVANE_TRY(m.plan_responses(std::move(*reads)));
    if (rates) {
        plans.steps = kept != nullptr ? CORVANE_TRY(m.plan_integrated_rates(std::move(*rates), *kept))
                                      : CORVANE_TRY(m.plan_integrated_rates(std::move(*rates)));
    }
    m = LgmMarketModel(std::move(m), std::move(plans));
    return {};
}
inline Result<void> plan_responses(LgmMarketModel& m, LgmIndexReads reads = {}) {
    return plan_model(m, std::move(reads), std::nullopt);
}
inline Result<void> plan_steps(LgmMarketModel& m, std::vector<IntegratedRate> rates = {},
                               LgmQuadratures* kept = nullptr) {
    return plan_model(m, std::nullopt, std::move(rates), kept);
}

}  // namespace corvane::testing
