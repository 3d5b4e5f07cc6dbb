// The volatility elements: a market index and the shared handle through which the
// market environment, market-data responses and the explorer classes hold a
// surface or cube. Read borrows around each look-up; the exclusive borrow only to
// register node values on the tape.
#pragma once

#include <memory>
#include <unordered_map>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "rates/elements/shared_handle.hpp"
#include "volatility/node_volatility.hpp"

namespace corvane {

struct VolatilitySurfaceElement {
    MarketIndex market_index;
    SharedHandle<NodeVolatilitySurface> element;

    // A new handle (one holder, no open view) on the surface, under its own index.
    static VolatilitySurfaceElement make(NodeVolatilitySurface surface);

    ReadGuard<NodeVolatilitySurface> borrow() const { return element.borrow(); }
    WriteGuard<NodeVolatilitySurface> borrow_mut() const { return element.borrow_mut(); }
};

struct VolatilityCubeElement {
    MarketIndex market_index;
    SharedHandle<NodeVolatilityCube> element;

    static VolatilityCubeElement make(NodeVolatilityCube cube);

    ReadGuard<NodeVolatilityCube> borrow() const { return element.borrow(); }
    WriteGuard<NodeVolatilityCube> borrow_mut() const { return element.borrow_mut(); }
};

using VolatilitySurfaceMap = std::unordered_map<MarketIndex, VolatilitySurfaceElement>;
using VolatilityCubeMap = std::unordered_map<MarketIndex, VolatilityCubeElement>;

// The volatility maps of an environment or a response, as calibrations read them.
struct VolatilityMaps {
    const VolatilitySurfaceMap& volatility_surfaces;
    const VolatilityCubeMap& volatility_cubes;
};

// The FX option look-up: the surface's volatility at the expiry and at the key of
// its own kind for the strike and forward, taken as 1 / strike and 1 / forward
// when the surface was found under the inverse pair; on a moneyness smile it moves
// with the forward.
Result<DualFwd> fx_volatility_at_date(const VolatilitySurfaceElement& surface, bool inverted, Date expiry,
                                      double strike, const DualFwd& forward);

}  // namespace corvane
