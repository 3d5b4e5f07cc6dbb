// RateFutures: an interest-rate futures position. Its price is 100 minus the rate
// of its index over [start_date, end_date] in percent; `contract_size` scales the
// position (2500 unless given). Plain numbers only.
#pragma once

#include <optional>
#include <string>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "math/number_range.hpp"
#include "time/date.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

// The price traded at, 100 - 100 x the period's rate.
inline constexpr NumberRange futures_price_range = non_negative_range;

struct RateFutures {
    std::string identifier;
    MarketIndex market_index;  // a rate index unless a rate definition was given
    double futures_price = 0.0;
    double contract_size = 2500.0;
    RateDefinition rate_definition;
    Date start_date;
    Date end_date;
};

struct MakeRateFutures {
    std::optional<std::string> identifier;
    std::optional<MarketIndex> market_index;
    std::optional<double> futures_price;
    std::optional<double> contract_size;           // default 2500.0
    std::optional<RateDefinition> rate_definition;  // default the index's own
    std::optional<Date> start_date;
    std::optional<Date> end_date;

    MakeRateFutures with_identifier(std::string value) && {
        identifier = std::move(value);
        return std::move(*this);
    }
    MakeRateFutures with_market_index(MarketIndex value) && {
        market_index = std::move(value);
        return std::move(*this);
    }
};

// Checks "Identifier", "Market index", "Start date", "End date", "Futures price"
// (ValueNotSet); then refuses (InvalidValue, naming the dates or the field) a period
// whose end is not after its start, a futures price that is negative or not
// finite and a contract size that is not finite and positive; without a rate definition the index's own is taken, and an index
// that is not a rate index fails with "Index is not rate index".
Result<RateFutures> make_rate_futures(MakeRateFutures builder);

}  // namespace corvane
