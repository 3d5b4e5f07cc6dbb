// The volatility stages of the environment build: every configured quote becomes
// one node of its surface or cube, at the coordinates parsed from its identifier
// (option expiry, for cubes the tenor of the underlying, and the strike as key:
// an absolute level, or the moneyness of an ATM (0) or relative (its offset)
// quote) with the quote's value at the context's level as volatility. Nothing is
// fitted. One object takes one kind of key and one volatility type, the declared
// one or, when none is declared, the quotes'; a quote that contradicts either, and
// a smile_type other than Strike, are refused.
//
// Node values are created as tape variables: leaves when the building thread's
// tape records, constants otherwise. The first failure ends the stage with no
// partial result; failures inside one configuration come wrapped in
// "building volatility surface {index}" (cube).
#pragma once

#include <vector>

#include "foundation/errors/result.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "volatility/volatility_configuration.hpp"
#include "volatility/volatility_elements.hpp"

namespace corvane {

Result<VolatilitySurfaceMap> build_volatility_surfaces(
    const std::vector<VolatilitySurfaceConfiguration>& configurations, const QuoteStore& quote_store, Level level);

Result<VolatilityCubeMap> build_volatility_cubes(const std::vector<VolatilityCubeConfiguration>& configurations,
                                                 const QuoteStore& quote_store, Level level);

}  // namespace corvane
