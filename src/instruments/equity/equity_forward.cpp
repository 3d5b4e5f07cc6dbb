#include "instruments/equity/equity_forward.hpp"

#include <utility>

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
    if (!identifier) return CoreError::value_not_set("Identifier");
    if (!market_index) return CoreError::value_not_set("Market index");
    if (!delivery_date) return CoreError::value_not_set("Delivery date");
    if (!strike) return CoreError::value_not_set("Strike");
    if (!currency) return CoreError::value_not_set("Currency");
    return EquityForward{std::move(*identifier), std::move(*market_index), *strike, *delivery_date,
                         day_counter.value_or(DayCounter::Actual360), *currency};
}

}  // namespace corvane
