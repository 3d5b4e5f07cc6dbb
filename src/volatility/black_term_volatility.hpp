// The deterministic volatility of time of a calibrated lognormal simulation model:
// the piecewise-constant sigma(t) whose integrated variance reproduces, expiry by
// expiry, the Black volatilities of the basket quotes read from a surface or cube.
// No forward curve is at hand, so only absolute strikes can be read. Plain numbers
// throughout; nothing is recorded on the tape.
#pragma once

#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "models/model_configuration.hpp"
#include "models/volatility_function.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

// The schedule unchanged when it is not empty and its start times strictly
// increase (a NaN time fails); otherwise InvalidValue.
Result<std::vector<std::pair<double, double>>> validate_piecewise_constant_schedule(
    std::vector<std::pair<double, double>> schedule);

// Nodes (0, sigma_1), (t_1, sigma_2), ... with sigma_k^2 (t_k - t_(k-1)) the forward
// variance between consecutive basket expiries (year fractions from
// `reference_date` under `day_counter`).
Result<PiecewiseConstantVolatility> bootstrap_black_term_volatility(const ModelCalibrationConfiguration& calibration,
                                                                    const VolatilityMaps& elements,
                                                                    Date reference_date, DayCounter day_counter);

}  // namespace corvane
