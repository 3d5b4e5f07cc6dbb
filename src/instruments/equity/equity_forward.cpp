/*
 * Turns a builder's optional fields into a finished equity forward. The setters and the build step
 * are callable only on an rvalue builder, and each setter hands the builder back by move, so calls
 * chain on a temporary or on a named builder passed through std::move.
 */
#include "instruments/equity/equity_forward.hpp"

#include <utility>

#include "instruments/required_term.hpp"

namespace corvane {

MakeEquityForward MakeEquityForward::with_identifier(std::string value) && {
    identifier = std::move(value);
    return std::move(*this);
}

MakeEquityForward MakeEquityForward::with_market_index(MarketIndex value) && {
    market_index = std::move(value);
    return std::move(*this);
}

Result<EquityForward> MakeEquityForward::build() && {
    // Every required field is read before the forward is assembled, so a missing one ends the
    // build with its error and no partly filled forward.
    std::string name = CORVANE_TRY(required_term(identifier, "Identifier"));
    MarketIndex equity = CORVANE_TRY(required_term(market_index, "Market index"));
    const Date delivery = CORVANE_TRY(required_term(delivery_date, "Delivery date"));
    const double price = CORVANE_TRY(required_term(strike, "Strike"));
    const Currency settled_in = CORVANE_TRY(required_term(currency, "Currency"));
    return EquityForward{std::move(name), std::move(equity), price, delivery,
                         day_counter.value_or(DayCounter::Actual360), settled_in};
}

}  // namespace corvane
