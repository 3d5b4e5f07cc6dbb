// The shared handles through which the market environment, market-data responses
// and the explorer classes hold volatility surfaces and cubes. Copying a handle
// shares the object; the object lives until its last holder lets go. Read views
// around each look-up; the exclusive view only to register node values on the
// tape. Handles belong to the thread that built them.
#pragma once

#include <memory>
#include <unordered_map>

#include "core/errors/result.hpp"
#include "indices/market_index.hpp"
#include "volatility/node_volatility.hpp"
#include "volatility/shared_cell.hpp"

namespace corvane {

struct VolatilitySurfaceElement {
    MarketIndex market_index;
    std::shared_ptr<SharedCell<NodeVolatilitySurface>> element;

    // A new handle (one holder, no open view) on the surface, under its own index.
    static VolatilitySurfaceElement make(NodeVolatilitySurface surface);

    ReadView<NodeVolatilitySurface> borrow() const { return element->borrow(); }
    WriteView<NodeVolatilitySurface> borrow_mut() const { return element->borrow_mut(); }
};

struct VolatilityCubeElement {
    MarketIndex market_index;
    std::shared_ptr<SharedCell<NodeVolatilityCube>> element;

    static VolatilityCubeElement make(NodeVolatilityCube cube);

    ReadView<NodeVolatilityCube> borrow() const { return element->borrow(); }
    WriteView<NodeVolatilityCube> borrow_mut() const { return element->borrow_mut(); }
};

using VolatilitySurfaceMap = std::unordered_map<MarketIndex, VolatilitySurfaceElement>;
using VolatilityCubeMap = std::unordered_map<MarketIndex, VolatilityCubeElement>;

// The volatility maps of an environment or a response, as calibrations read them.
struct VolatilityMaps {
    const VolatilitySurfaceMap& volatility_surfaces;
    const VolatilityCubeMap& volatility_cubes;
};

// The FX option look-up: the surface's volatility at the expiry and a key of
// 1 / strike when the surface was found under the inverse pair, else the strike.
Result<DualFwd> fx_volatility_at_date(const VolatilitySurfaceElement& surface, bool inverted, Date expiry,
                                      double strike);

}  // namespace corvane
