// EquityForward: an agreement to buy an equity index at `strike` on the delivery
// date, and MakeEquityForward, the builder the trade conversion fills field by field.
#pragma once

#include <optional>
#include <string>

#include "discount_policies/instrument_descriptor.hpp"
#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/market_index.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

struct EquityForward {
    std::string identifier;
    MarketIndex market_index;
    double strike = 0.0;
    Date delivery_date;
    DayCounter day_counter = DayCounter::Actual360;
    Currency currency = Currency::USD;
};

struct MakeEquityForward {
    std::optional<std::string> identifier;
    std::optional<MarketIndex> market_index;
    std::optional<Date> delivery_date;
    std::optional<double> strike;
    std::optional<Currency> currency;
    std::optional<DayCounter> day_counter;  // Actual360 when unset

    MakeEquityForward with_identifier(std::string value) &&;
    MakeEquityForward with_market_index(MarketIndex value) &&;

    // ValueNotSet naming the first unset required field, tested in the order
    // "Identifier", "Market index", "Delivery date", "Strike", "Currency".
    Result<EquityForward> build() &&;
};

// How an equity forward presents itself to a discount policy: Equity, its own
// index, its currency.
inline InstrumentDescriptorValues equity_forward_descriptor(const EquityForward& forward) {
    return InstrumentDescriptorValues(AssetClass::Equity, forward.market_index, forward.currency);
}

}  // namespace corvane
