// Pricing conversions of the forwards not built from legs: the FX forward and the
// equity forward, from their builders (builder_fields.hpp). Their instruments hold
// plain numbers; the position amount comes from the Trade (position_amounts.cpp).
// The Trade fields a class does not read were refused before (trade_fields.hpp).

#include <utility>

#include "kit/errors.hpp"
#include "trades/builder_fields.hpp"
#include "trades/conversions.hpp"
#include "trades/trade_place.hpp"

namespace corvane::py::trades {

Position<corvane::FxForward> to_pricing_instrument(const FxForwardTerms& terms, const TradeSettings& trade) {
    MakeFxForward builder = make_builder(terms, trade);
    const double amount =
        fx_position_amount(trade, terms.forward_price, "forward_price", trade_place("FxForward", terms.identifier));
    return {value_or_raise(make_fx_forward(std::move(builder))), amount, trade.trade_date, trade.side};
}

Position<corvane::EquityForward> to_pricing_instrument(const EquityForwardTerms& terms, const TradeSettings& trade) {
    return {value_or_raise(make_builder(terms, trade).build()), contracts_amount(trade), trade.trade_date, trade.side};
}

}  // namespace corvane::py::trades
