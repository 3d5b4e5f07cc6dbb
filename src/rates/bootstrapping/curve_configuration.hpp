// CurveConfiguration: the record of one discount or projection curve, keyed by
// its MarketIndex. As read it names its quotes; `build_calibration_instruments`
// completes it by turning every quote into a
// calibration entry (sorted by pillar date) and setting the reference date.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "core/errors/result.hpp"
#include "indices/market_index.hpp"
#include "math/interpolation/interpolator.hpp"
#include "quotes/calibration_instrument.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

class QuoteStore;

// One calibration quote of a curve.
struct CalibrationEntry {
    Quote quote;  // a copy of the stored quote, identifier included
    CalibrationInstrument instrument;
    double value = 0.0;  // the quote's value on `level`
    Date pillar_date;
    Level level = Level::Mid;
};

struct CurveConfiguration {
    std::vector<std::string> quotes;
    std::optional<std::vector<CalibrationEntry>> calibration_instruments;
    MarketIndex market_index;
    std::optional<Date> reference_date;
    bool enable_extrapolation = true;
    Interpolator interpolator = Interpolator::LogLinear;
    DayCounter day_counter = DayCounter::Actual360;

    // The reference date, or ValueNotSet "Curve {} configuration not resolved".
    Result<Date> resolved_reference_date() const;
    // Per entry, in entry order; empty when the entries are not built.
    std::vector<Date> pillar_dates() const;
    std::vector<std::string> pillar_labels() const;
};

// Fills `configuration.reference_date` (first, kept even on failure) and
// `configuration.calibration_instruments` (only on success). Two entries with the
// same pillar date, or a pillar date not after the reference date, are refused:
// they would give the curve a zero-width segment.
Result<void> build_calibration_instruments(CurveConfiguration& configuration, const QuoteStore& quotes,
                                           Level level, std::optional<double> fx_spot);

}  // namespace corvane
