// Pricing conversions of the options, caps, futures, the swaption and the credit
// default swap; those with a builder fill it from its table (builder_fields.hpp).
// Their instruments hold plain numbers (the swaption's underlying is built on
// active numbers); the position amount is the Trade's notional, or 1.0 where the
// terms have none (position_amounts.cpp). The Trade fields a class does not read
// were refused before (trade_fields.hpp).

#include <utility>

#include "indices/rate_index.hpp"
#include "kit/errors.hpp"
#include "trades/builder_fields.hpp"
#include "trades/conversions.hpp"
#include "trades/trade_place.hpp"

namespace corvane::py::trades {

Position<FxEuropeanOption> to_pricing_instrument(const FxOptionTerms& terms, const TradeSettings& trade) {
    MakeFxEuropeanOption builder = make_builder(terms, trade);
    const double amount =
        fx_position_amount(trade, terms.strike, "strike", trade_place("FxOption", terms.identifier));
    return {value_or_raise(make_fx_option(std::move(builder))), amount, trade.trade_date, trade.side};
}

Position<EquityEuropeanOption> to_pricing_instrument(const EquityOptionTerms& terms, const TradeSettings& trade) {
    EquityEuropeanOption option{terms.strike,      terms.identifier, terms.market_index,
                                terms.expiry_date, terms.option_type,    DayCounter::Actual360,
                                terms.currency};
    return {std::move(option), contracts_amount(trade), trade.trade_date, trade.side};
}

Position<corvane::CreditDefaultSwap> to_pricing_instrument(const CreditDefaultSwapTerms& terms,
                                                           const TradeSettings& trade) {
    return {value_or_raise(corvane::CreditDefaultSwap::create(
                terms.identifier, terms.credit_index, terms.discount_index, terms.currency, terms.start_date,
                terms.maturity_date, terms.spread, terms.recovery, terms.premium_frequency, terms.day_counter)),
            position_amount(trade), trade.trade_date, trade.side};
}

Position<corvane::CapFloor> to_pricing_instrument(const CapFloorTerms& terms, const TradeSettings& trade) {
    return {value_or_raise(make_cap_floor(make_builder(terms, trade))), notional_of(terms, trade), trade.trade_date,
            trade.side};
}

Position<corvane::CapletFloorlet> to_pricing_instrument(const CapletFloorletTerms& terms, const TradeSettings& trade) {
    value_or_raise(check_leg_index_currency(terms.market_index, terms.currency));
    corvane::CapletFloorlet caplet{terms.strike,       terms.identifier,     terms.market_index,
                                   terms.fixing_date,  terms.start_accrual_date, terms.end_accrual_date,
                                   terms.payment_date, terms.payoff_type,        terms.currency};
    return {std::move(caplet), position_amount(trade), trade.trade_date, trade.side};
}

// Futures take their position size from the Trade's number of contracts; the
// contract size and the traded price enter the position's value (the evaluator).
Position<corvane::RateFutures> to_pricing_instrument(const RateFuturesTerms& terms, const TradeSettings& trade) {
    return {value_or_raise(make_rate_futures(make_builder(terms, trade))), trade.num_contracts, trade.trade_date,
            trade.side};
}

// The swaption is built on a unit notional (builder_fields.hpp); the position
// amount, the Trade's notional or the terms', stands beside it.
Position<corvane::EuropeanSwaption<DualFwd>> to_pricing_instrument(const EuropeanSwaptionTerms& terms,
                                                                   const TradeSettings& trade) {
    return {value_or_raise(make_european_swaption<DualFwd>(make_builder(terms, trade))), notional_of(terms, trade),
            trade.trade_date, trade.side};
}

}  // namespace corvane::py::trades
