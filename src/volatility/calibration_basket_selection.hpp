// The quotes a model calibration uses: the identifiers a volatility surface or cube
// was built from, restricted by the calibration basket's expiries and tenors. The
// tenor of a cube quote is the tenor of its underlying swap; that of a surface
// quote the length of the rate period underlying a caplet. Periods are compared
// as written (12M is not 1Y here, unlike in the look-ups).
#pragma once

#include <string>
#include <string_view>
#include <vector>

#include "foundation/errors/result.hpp"
#include "instruments/instrument_type.hpp"
#include "models/model_configuration.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

// The basket's identifiers in the order of the object's quote identifiers; never
// empty. Every identifier of the object must belong to the calibration's index,
// and every requested expiry and tenor must be matched by a kept quote.
Result<std::vector<std::string>> select_calibration_basket(const ModelCalibrationConfiguration& calibration,
                                                           const VolatilityMaps& elements);

// NotFound "Volatility surface not found for index {}" ("Volatility cube ..." for a
// cube source).
CoreError volatility_source_not_found(const CalibrationSource& source);

// `error` naming the configuration entry whose model calibrates on `source`, when it
// is the refusal of `source` missing (volatility_source_not_found): "...; asked by
// the SimulationConfiguration for SOFR, whose model calibrates on it"; any other
// error, or an empty entry, leaves it as it is.
CoreError volatility_asked_by(CoreError error, const CalibrationSource& source, std::string_view entry);

// The entry of a pricer configuration whose model calibrates: "the
// PricerConfiguration for EuropeanSwaption, whose model for SOFR calibrates on it".
std::string pricer_model_entry(InstrumentType type, const MarketIndex& index);

}  // namespace corvane
