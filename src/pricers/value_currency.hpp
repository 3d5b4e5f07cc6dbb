// Values in the currency a context reports them in. A pricer values an instrument
// in the currency its flows are paid in; the evaluator then converts the recorded
// value at today's spot into the reporting currency (the collateral currency of
// the context), on the tape, so that the sensitivities carry the spot too.
#pragma once

#include <optional>
#include <utility>
#include <vector>

#include "core/environment/market_data_request.hpp"
#include "core/errors/result.hpp"
#include "core/sensitivities/sensitivities.hpp"
#include "indices/currency.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

// Adds the pair (from, to) to the request's FX pairs, once; nothing when the two
// currencies are equal.
void request_conversion(MarketDataRequest& request, Currency from, Currency to);

// Multiplies the recorded value `price` in `from` by the response's spot rate
// from -> to, recorded on top of the value's tape, and stores the product in
// `price`; returns it. The price stays as it is when the currencies are equal.
// Unexpected when nothing was recorded.
Result<double> convert_price(std::optional<DualFwd>& price, const MarketDataResponse::Slot& response,
                             Currency from, Currency to);
inline Result<double> convert_price(ValuationState& state, Currency from, Currency to) {
    return convert_price(state.price, state.response, from, to);
}

// The sensitivities with the stored FX rates that the conversion from -> to read
// appended (the adjoint of each, 0 without a tape node), except those of the
// pairs in `reported`, whose rates the pricer's sensitivities already list.
Sensitivities with_conversion_adjoints(Sensitivities sensitivities, const MarketDataResponse::Slot& response,
                                       const std::vector<CurrencyPair>& reported, Currency from, Currency to);
inline Sensitivities with_conversion_adjoints(Sensitivities sensitivities, const ValuationState& state,
                                              const std::vector<CurrencyPair>& reported, Currency from,
                                              Currency to) {
    return with_conversion_adjoints(std::move(sensitivities), state.response, reported, from, to);
}

}  // namespace corvane
