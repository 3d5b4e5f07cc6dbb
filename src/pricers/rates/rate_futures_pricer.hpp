// RateFuturesPricer: the curve-implied price of an interest-rate futures position,
// 100 - 100 x the rate of the futures period, without convexity adjustment: the
// forward rate of the period on the curve of its index while the period lies ahead;
// once it has begun (state.evaluation_date on or after its start), on an overnight
// index the stored daily fixings of the elapsed days compounded with the curve's
// forwards for the rest, on a term index the stored fixing of the period. The
// contract's price, size, notional and side do not enter.
#pragma once

#include "environment/market_data_request.hpp"
#include "environment/sensitivities/sensitivities.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/rates/rate_futures.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

class RateFuturesPricer {
public:
    // One discount curve: the futures' index; once the period has begun, the
    // fixings of the elapsed days (the day's own may be missing). The index's
    // conversion error when a begun period is not on a rate index.
    Result<MarketDataRequest> market_data_request(const RateFutures& futures, Date evaluation_date) const;
    // Records afresh when the state is swept; stores the active price in state.price.
    Result<double> value(const RateFutures& futures, ValuationState& state) const;
    // The pillars of the index curve.
    Result<Sensitivities> sensitivities(const RateFutures& futures, ValuationState& state) const;
};

inline Result<double> value_rate_futures(const RateFutures& futures, ValuationState& state) {
    return RateFuturesPricer().value(futures, state);
}

}  // namespace corvane
