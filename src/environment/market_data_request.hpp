// MarketDataRequest: what one valuation needs from the built market — curves,
// volatility objects and simulations by kind and index, historical fixings, FX
// rates, pricer configurations and optionally the quotes of one model calibration.
// A plain value of names, no market data; resolved once by the environment. An
// absent member and an empty one both mean "nothing of that kind".
#pragma once

#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "instruments/instrument_type.hpp"
#include "models/model_configuration.hpp"
#include "time/date.hpp"

namespace corvane {

enum class MarketDataElementKind : std::uint8_t {
    DiscountCurve = 0,
    DividendCurve = 1,
    // The dividend curve when the environment has one; skipped without error otherwise.
    DividendCurveIfAvailable = 2,
    CreditCurve = 3,
    VolatilitySurface = 4,
    VolatilityCube = 5,
    Simulation = 6,
    // The discount curve when the environment has one; skipped without error otherwise.
    DiscountCurveIfAvailable = 7,
};

struct MarketDataElement {
    MarketDataElementKind kind;
    MarketIndex market_index;
    friend bool operator==(const MarketDataElement&, const MarketDataElement&) = default;
};

struct FixingRequirement {
    MarketIndex market_index;
    Date date;
    // When set, a fixing the store lacks is dropped instead of failing resolution.
    bool may_be_missing = false;
    friend bool operator==(const FixingRequirement&, const FixingRequirement&) = default;
};

// The price of one unit of `base` in `quote`.
struct CurrencyPair {
    Currency base;
    Currency quote;
    friend bool operator==(const CurrencyPair&, const CurrencyPair&) = default;
};

// The entry of a pricer configuration whose model calibrates, kept as what it is
// and put in words (pricer_model_entry) only by a refusal that names it.
struct PricerModelEntry {
    InstrumentType instrument_type;
    MarketIndex index;
};

// Each step replaces its member (never appends) and returns the request; none
// checks its input.
struct MarketDataRequest {
    std::optional<ModelCalibrationConfiguration> calibration;
    // The configuration entry whose model the calibration is of, named when the
    // environment lacks its surface or cube; none for no entry.
    std::optional<PricerModelEntry> calibration_asker;
    std::optional<std::vector<MarketDataElement>> elements;
    std::optional<std::vector<FixingRequirement>> fixings;
    std::optional<std::vector<CurrencyPair>> fx_pairs;
    std::optional<std::vector<InstrumentType>> instrument_types;

    // The calibration and the entry that asks for it (`calibration_asker`).
    MarketDataRequest with_calibration(ModelCalibrationConfiguration value,
                                       std::optional<PricerModelEntry> asker = std::nullopt) &&;
    MarketDataRequest with_elements(std::vector<MarketDataElement> value) &&;
    MarketDataRequest with_fixings(std::vector<FixingRequirement> value) &&;
    MarketDataRequest with_fx_pairs(std::vector<CurrencyPair> value) &&;
    MarketDataRequest with_instrument_types(std::vector<InstrumentType> value) &&;
};

}  // namespace corvane
