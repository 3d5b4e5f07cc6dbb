// CurveConfiguration: the record of one discount or projection curve, keyed by
// its MarketIndex. As read it names its quotes; `build_calibration_instruments`
// completes it by turning every quote into a
// calibration entry (sorted by pillar date) and setting the reference date.
#pragma once

#include <cstddef>
#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <tuple>
#include <vector>

#include "foundation/errors/result.hpp"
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

// Calibration entries kept between builds by the one who owns the repeated
// builds (the pricing environment): a build asked again for the same quote fields
// and value, reference date, level and FX spot takes a copy of the entry instead
// of laying out its schedules again, so a rebuild after some quotes moved lays
// out only their instruments. Used by one build at a time. Bounded: the whole
// table is dropped when it grows past `limit` entries.
class CalibrationEntryCache {
public:
    static constexpr std::size_t limit = 4096;
    // By quote identifier, reference date serial, level, and the FX spot when given.
    using Key = std::tuple<std::string, std::int64_t, int, bool, double>;

    // The kept entry of the quote, or null when none was kept for these inputs.
    const CalibrationEntry* find(const Quote& quote, double value, Date reference_date, Level level,
                                 std::optional<double> fx_spot) const;
    void keep(const CalibrationEntry& entry, Date reference_date, std::optional<double> fx_spot);
    std::size_t size() const { return entries_.size(); }

private:
    std::map<Key, CalibrationEntry> entries_;
};

// Fills `configuration.reference_date` (first, kept even on failure) and
// `configuration.calibration_instruments` (only on success), each quote's
// instrument made by `instruments`. Two entries with the
// same pillar date, or a pillar date not after the reference date, are refused:
// they would give the curve a zero-width segment. With a cache, entries kept
// there are reused and new ones kept.
Result<void> build_calibration_instruments(const CalibrationInstrumentMaker& instruments,
                                           CurveConfiguration& configuration, const QuoteStore& quotes,
                                           Level level, std::optional<double> fx_spot,
                                           CalibrationEntryCache* cache = nullptr);

// build_calibration_instruments without the check of shared pillar dates, which
// the caller makes with check_distinct_pillars once other checks have had their say.
Result<void> build_calibration_entries(const CalibrationInstrumentMaker& instruments,
                                       CurveConfiguration& configuration, const QuoteStore& quotes, Level level,
                                       std::optional<double> fx_spot, CalibrationEntryCache* cache = nullptr);

// InvalidValue "Quotes '<a>' and '<b>' of curve <curve> share the pillar date <date>"
// for the first two built entries on one date.
Result<void> check_distinct_pillars(const CurveConfiguration& configuration);

}  // namespace corvane
