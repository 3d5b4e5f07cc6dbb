// The pricer of a European swaption comes from the context's EuropeanSwaption
// pricer configuration: its Hull-White model on the swaption's index, usually
// calibrated to that index's cube. What is missing of it is said in one refusal.
#pragma once

#include "environment/pricing_environment.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "pricers/rates/hull_white_swaption_pricer.hpp"

namespace corvane {

// The swaption pricer of the context on `index`, with the CSA policy. Without a
// configuration, with another pricer or without a HullWhite model of `index`: the
// refusal gives the whole configuration entry and, when the context has no cube of
// `index`, the cube its calibration reads.
Result<HullWhiteSwaptionPricer> configured_swaption_pricer(const PricingEnvironment& environment,
                                                           const MarketIndex& index);

}  // namespace corvane
