/*
 * Fills a request step by step. Each step runs on an expiring request, changes it in place and
 * moves it out, so a chain starts from a temporary or a std::move.
 */
#include "environment/market_data_request.hpp"

#include <utility>

namespace corvane {

MarketDataRequest MarketDataRequest::with_calibration(ModelCalibrationConfiguration value,
                                                       std::optional<PricerModelEntry> asker) && {
    calibration = std::move(value);
    // Assigned even when none is given, so a second call without an asker clears the earlier one.
    calibration_asker = asker;
    return std::move(*this);
}

MarketDataRequest MarketDataRequest::with_elements(std::vector<MarketDataElement> value) && {
    elements = std::move(value);
    return std::move(*this);
}

MarketDataRequest MarketDataRequest::with_fixings(std::vector<FixingRequirement> value) && {
    fixings = std::move(value);
    return std::move(*this);
}

MarketDataRequest MarketDataRequest::with_fx_pairs(std::vector<CurrencyPair> value) && {
    fx_pairs = std::move(value);
    return std::move(*this);
}

MarketDataRequest MarketDataRequest::with_instrument_types(std::vector<InstrumentType> value) && {
    instrument_types = std::move(value);
    return std::move(*this);
}

}  // namespace corvane
