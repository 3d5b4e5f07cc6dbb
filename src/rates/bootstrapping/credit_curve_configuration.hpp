// CreditCurveConfiguration: one survival curve to strip from CDS par-spread
// quotes: its key, the currency and discount curve of its CDS, the recovery rate,
// the premium frequency, and how the resulting curve is read (day counter,
// interpolation of survival probabilities, extrapolation).
#pragma once

#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "math/interpolation/interpolator.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

struct CreditCurveConfiguration {
    MarketIndex market_index;
    Currency currency{};
    MarketIndex discount_index;
    double recovery = 0.0;
    DayCounter day_counter = DayCounter::Actual360;
    Frequency premium_frequency = Frequency::Quarterly;
    Interpolator interpolator = Interpolator::LogLinear;
    bool enable_extrapolation = true;
    std::vector<std::string> quotes;  // quote identifiers
};

// The recovery of the curve's CDS must lie in [0, 1), as a CDS's own does:
// InvalidValue "Credit curve recovery must be in [0, 1), got <recovery>".
Result<void> check_credit_curve_recovery(double recovery);

}  // namespace corvane
