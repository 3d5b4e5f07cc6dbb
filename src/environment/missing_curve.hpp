// What a valuation says when the context has no curve its request names: the
// environment's own text first, then which trade needs the curve, what for, and
// the configuration that would give it (its market_index and an example quote).
#pragma once

#include <string_view>

#include "environment/market_data_request.hpp"
#include "environment/pricing_environment.hpp"
#include "foundation/errors/core_error.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"

namespace corvane {

// The first curve element of `request` the environment lacks, or null.
const MarketIndex* first_missing_curve(const MarketDataRequest& request, const PricingEnvironment& environment);

// `error` with the help for the missing curve `index` after its text: the trade
// `identifier` reads it `role` (for example "to forecast its coupons"); a configuration
// with that market_index on quotes such as the example builds it.
CoreError explain_missing_curve(CoreError error, const MarketIndex& index, std::string_view identifier,
                                std::string_view role);

// `error` with the help for a custom index the trade `identifier` forecasts coupons
// on: such an index has no rate conventions, so no curve forecasts its coupons (its
// curve, built from bond quotes, only discounts); the leg wants a rate index of its
// `currency`, its overnight index named as an example.
CoreError explain_custom_forecast(CoreError error, const MarketIndex& index, std::string_view identifier,
                                  Currency currency);

}  // namespace corvane
