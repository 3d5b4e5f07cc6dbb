// The calibration targets of a configured curve: its calibration entries, priced by
// their calibration instruments against the curves of each residual evaluation.
// The targets read every curve through a memo of its look-ups and differentiate
// their residuals in one traced pass (see CalibrationTargets).
#pragma once

#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "rates/bootstrapping/bootstrap_context.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"

namespace corvane {

// How a quote of this kind is read, for a message about a quote that no curve
// reprices: "rates and spreads are read as decimals (...)", and so on.
std::string quote_unit(const QuoteFields& fields);

// Whether a quote's value is beyond what the market quotes in the unit it is read
// in, as a rate given in percent or FX points given in pips are; `fx_spot` is the
// spot of an FX forward's pair, when known.
bool looks_off_by_a_power_of_ten(const QuoteFields& fields, double value, std::optional<double> fx_spot);

// Borrows the entries and the context, which must outlive the targets. The targets
// keep working tables between calls: one solve, one thread.
std::unique_ptr<CalibrationTargets> make_entry_targets(const std::vector<CalibrationEntry>& entries,
                                                       const BootstrapContext& context);

}  // namespace corvane
