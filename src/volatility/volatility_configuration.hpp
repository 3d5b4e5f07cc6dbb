// The configurations of the volatility surfaces and cubes of a pricing context:
// which quotes become the nodes of the object of one index, how its volatilities
// are quoted (when left out, as the quotes' identifiers say), what its key axis
// means and what a look-up outside the nodes does.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "indices/market_index.hpp"
#include "math/interpolation/interpolator.hpp"
#include "quotes/quote_enums.hpp"
#include "volatility/smile_type.hpp"

namespace corvane {

struct VolatilitySurfaceConfiguration {
    MarketIndex market_index;
    std::optional<VolatilityType> volatility_type;
    SmileType smile_type = SmileType::Strike;
    std::vector<std::string> quotes;  // in the order they become nodes
    ExtrapolationPolicy extrapolation_policy = ExtrapolationPolicy::Reject;

    friend bool operator==(const VolatilitySurfaceConfiguration&, const VolatilitySurfaceConfiguration&) = default;
};

struct VolatilityCubeConfiguration {
    MarketIndex market_index;
    std::optional<VolatilityType> volatility_type;
    SmileType smile_type = SmileType::Strike;
    std::vector<std::string> quotes;
    ExtrapolationPolicy extrapolation_policy = ExtrapolationPolicy::Reject;

    friend bool operator==(const VolatilityCubeConfiguration&, const VolatilityCubeConfiguration&) = default;
};

}  // namespace corvane
