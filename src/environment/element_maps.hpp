// ElementMaps: the built market objects of a pricing environment, and the part of
// them one market-data response holds, each kind in a map keyed by MarketIndex.
// Values are shared handles: the environment and every response that resolved an
// index hold the same object. Iteration order is unspecified and nothing depends
// on it; listings sort by index text.
#pragma once

#include <unordered_map>

#include "indices/market_index.hpp"
#include "models/simulation/monte_carlo.hpp"
#include "rates/elements/curve_elements.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

using SimulationMap = std::unordered_map<MarketIndex, SimulationElement>;

struct ElementMaps {
    DiscountCurveMap discount_curves;
    DividendCurveMap dividend_curves;
    CreditCurveMap credit_curves;
    VolatilitySurfaceMap volatility_surfaces;
    VolatilityCubeMap volatility_cubes;
    SimulationMap simulations;

    // The two volatility maps as the calibrations read them.
    VolatilityMaps volatility_maps() const { return {volatility_surfaces, volatility_cubes}; }
};

// Six empty maps.
inline ElementMaps new_element_maps() { return ElementMaps{}; }

}  // namespace corvane
