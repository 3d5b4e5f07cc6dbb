// The calibration targets of a configured curve: its calibration entries, priced by
// their calibration instruments against the curves of each residual evaluation.
// The targets read every curve through a memo of its look-ups and differentiate
// their residuals in one traced pass (see CalibrationTargets).
#pragma once

#include <memory>
#include <vector>

#include "rates/bootstrapping/bootstrap_context.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"

namespace corvane {

// Borrows the entries and the context, which must outlive the targets. The targets
// keep working tables between calls: one solve, one thread.
std::unique_ptr<CalibrationTargets> make_entry_targets(const std::vector<CalibrationEntry>& entries,
                                                       const BootstrapContext& context);

}  // namespace corvane
