// Pricing conversions of the forwards not built from legs: the FX forward and the
// equity forward. Their instruments hold plain numbers; the position amount comes
// from the Trade (position_amounts.cpp). The Trade fields a class does not read
// were refused before (trade_fields.hpp).

#include <utility>

#include "kit/errors.hpp"
#include "trades/conversions.hpp"
#include "trades/trade_place.hpp"

namespace corvane::py::trades {

// Non-deliverable only when both the fixing date and the settlement currency are
// given; otherwise deliverable and the other of the two is ignored.
Position<corvane::FxForward> to_pricing_instrument(const FxForwardTerms& terms, const TradeSettings& trade) {
    MakeFxForward builder;
    builder.forward_price = terms.forward_price;
    builder.forward_points = terms.forward_points;
    builder.identifier = terms.identifier;
    if (terms.fixing_date && terms.settlement_currency)
        builder.settlement = NonDeliverableSettlement{*terms.settlement_currency, *terms.fixing_date};
    else
        builder.settlement = DeliverableSettlement{};
    builder.delivery_date = terms.delivery_date;
    builder.day_counter = terms.day_counter;
    builder.base_currency = terms.base_currency;
    builder.quote_currency = terms.quote_currency;
    const double amount =
        fx_position_amount(trade, terms.forward_price, "forward_price", trade_place("FxForward", terms.identifier));
    return {value_or_raise(make_fx_forward(std::move(builder))), amount, trade.trade_date, trade.side};
}

Position<corvane::EquityForward> to_pricing_instrument(const EquityForwardTerms& terms, const TradeSettings& trade) {
    MakeEquityForward builder;
    builder.identifier = terms.identifier;
    builder.market_index = terms.market_index;
    builder.delivery_date = terms.delivery_date;
    builder.strike = terms.strike;
    builder.currency = terms.currency;
    builder.day_counter = terms.day_counter;
    return {value_or_raise(std::move(builder).build()), contracts_amount(trade), trade.trade_date, trade.side};
}

}  // namespace corvane::py::trades
