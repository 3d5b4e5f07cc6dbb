// Calibration of a Hull-White model to the volatility market of one index: the
// basket quotes selected from a surface or cube become calibration instruments,
// each instrument's market volatility is read from that surface or cube at its
// expiry (and tenor) and its effective strike, and the model's sigma schedule is
// solved instrument by instrument. The bridge reads plain values only.
#pragma once

#include "foundation/errors/result.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/hullwhite/hull_white_calibration.hpp"
#include "models/model_configuration.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

// On success the model holds the sigma nodes, report rows, identifiers and
// volatility sensitivities of the calibration; on failure it is left as it was.
// Times are year fractions from the quotes' reference date under the curve's
// day counter. `curves` are the model's and the one the basket's trades discount
// on. Errors are returned unchanged.
Result<void> calibrate_hull_white_to_volatility(HullWhite& model, const ModelCalibrationConfiguration& calibration,
                                                const VolatilityMaps& elements, const QuoteSource& quotes,
                                                const CalibrationCurves<double>& curves, Level level);

}  // namespace corvane
