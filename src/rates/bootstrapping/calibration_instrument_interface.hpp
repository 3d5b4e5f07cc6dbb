// What the bootstrap needs of a calibration instrument, as an interface that the
// instruments module implements (the curves come before the instruments, so the
// bootstrap cannot name the instrument types themselves):
// - CurveCalibrationInstrument: pillar date, residual and quote sensitivity
//   against a CalibrationCurveSet, and the facts the build order reads;
// - CalibrationInstrumentFactory: turns a quote into such an instrument.
#pragma once

#include <memory>
#include <optional>
#include <vector>

#include "core/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "quotes/quote.hpp"
#include "time/date.hpp"

namespace corvane {

struct CalibrationCurveSet;
struct CalibrationEntry;
class InstrumentDescriptor;

// The curves an instrument reads, as the build order needs them. The instrument
// fills, by its kind:
// - deposit, fixed-rate bond: `indices` = its discount index, when it has one;
// - OIS, swap: `discount_legs` = its first leg; `indices` = its market index;
// - basis swap: `discount_legs` = its first leg; `indices` = both market indices;
// - rate futures: `indices` = its market index;
// - FX forward: `fx_currencies` = base currency, quote currency;
// - fix-float cross-currency swap: `discount_legs` = both legs; `indices` = its
//   market index;
// - float-float cross-currency swap: `discount_legs` = both legs; `indices` = both
//   market indices;
// - option and volatility kinds: nothing.
// The build order turns each leg into its discount index through the discount
// policies and each FX currency through `discount_index_for_currency`.
struct CurveDependencyFacts {
    std::vector<MarketIndex> indices;
    std::vector<const InstrumentDescriptor*> discount_legs;  // borrowed from the instrument
    std::vector<Currency> fx_currencies;
};

class CurveCalibrationInstrument {
public:
    virtual ~CurveCalibrationInstrument() = default;

    // The date the instrument pins on its curve (the quote decides for OIS).
    virtual Result<Date> pillar_date(const Quote& quote) const = 0;
    // Model value on the set's curves minus the entry's quote, in quote units.
    virtual Result<double> residual(const CalibrationCurveSet& set,
                                    const CalibrationEntry& entry) const = 0;
    // Derivative of the residual with respect to the entry's own quote.
    virtual Result<double> quote_sensitivity(const CalibrationCurveSet& set,
                                             const CalibrationEntry& entry) const = 0;
    virtual CurveDependencyFacts dependency_facts() const = 0;
};

class CalibrationInstrumentFactory {
public:
    virtual ~CalibrationInstrumentFactory() = default;

    // `fx_spot` is given for curves of a Collateral index (the FX rate from the
    // collateral currency to the curve's currency), when the FX store has it.
    virtual Result<std::shared_ptr<const CurveCalibrationInstrument>> from_quote(
        const Quote& quote, Date reference_date, Level level, std::optional<double> fx_spot) const = 0;
};

}  // namespace corvane
