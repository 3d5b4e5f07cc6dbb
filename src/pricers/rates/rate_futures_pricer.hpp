// RateFuturesPricer: the curve-implied price of an interest-rate futures position,
// 100 - 100 x the forward rate of the futures period on the curve of its index,
// without convexity adjustment. The contract's price, size, notional and side do
// not enter.
#pragma once

#include "core/environment/market_data_request.hpp"
#include "core/errors/result.hpp"
#include "core/sensitivities/sensitivities.hpp"
#include "instruments/rates/rate_futures.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

class RateFuturesPricer {
public:
    // One discount curve: the futures' index.
    MarketDataRequest market_data_request(const RateFutures& futures) const;
    // Restarts the tape; stores the active price in state.price.
    Result<double> value(const RateFutures& futures, ValuationState& state) const;
    // The pillars of the index curve.
    Result<Sensitivities> sensitivities(const RateFutures& futures, ValuationState& state) const;
};

inline Result<double> value_rate_futures(const RateFutures& futures, ValuationState& state) {
    return RateFuturesPricer().value(futures, state);
}

}  // namespace corvane
