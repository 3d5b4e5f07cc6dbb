// Where a volatility surface or cube that a valuation or a calibration reads goes,
// when the context has none for its index: the PricingContext argument, the
// configuration with its index as a record writes it, and the form of its quotes.
#pragma once

#include <string>

#include "indices/index_record_form.hpp"
#include "indices/market_index.hpp"

namespace corvane {

// "give the PricingContext volatility_cubes=[VolatilityCubeConfiguration.from_dict(
// {\"market_index\": \"SOFR\", \"volatility_type\": \"Normal\", \"quotes\": [...]})] on
// swaption quotes such as Swaption_USD_SOFR_1Y_5Y_ATM_Normal", and the like for a
// surface (`cube` false) on caplet, FX option or equity option quotes by the index.
std::string volatility_to_give(bool cube, const MarketIndex& index);

}  // namespace corvane
