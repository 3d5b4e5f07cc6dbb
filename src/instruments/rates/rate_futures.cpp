/*
 * Validates the terms of a rate futures position and assembles it. Missing terms are reported
 * first, then a bad period, price or contract size, and the rate definition is resolved last, so
 * an index problem surfaces only when everything before it is in order.
 */
#include "instruments/rates/rate_futures.hpp"

#include <cmath>

#include "foundation/text/float_text.hpp"
#include "indices/rate_index.hpp"
#include "instruments/required_term.hpp"

namespace corvane {

namespace {

// The given definition of the futures rate, else its index's.
Result<RateDefinition> futures_rate_definition(const std::optional<RateDefinition>& given, const MarketIndex& index) {
    // A given definition returns before the index is consulted, so the index's kind matters only
    // when none is given.
    if (given) return given.value();
    const RateIndex* rate_index = CORVANE_TRY(index.to_rate_index());
    return rate_index->rate_definition();
}

}  // namespace

Result<RateFutures> make_rate_futures(MakeRateFutures builder) {
    std::string identifier = CORVANE_TRY(required_term(builder.identifier, "Identifier"));
    MarketIndex market_index = CORVANE_TRY(required_term(builder.market_index, "Market index"));
    const Date start_date = CORVANE_TRY(required_term(builder.start_date, "Start date"));
    const Date end_date = CORVANE_TRY(required_term(builder.end_date, "End date"));
    const double futures_price = CORVANE_TRY(required_term(builder.futures_price, "Futures price"));
    if (!(start_date < end_date)) {
        return CoreError::invalid_value("RateFutures period from " + start_date.to_string() + " to " +
                                        end_date.to_string() +
                                        " is empty or reversed: end_date must be after start_date");
    }
    // Prices above 100 pass, since they stand for negative rates: 100.25 means -0.25 percent,
    // while 95 means 5 percent.
    if (!futures_price_range.contains(futures_price)) {
        return CoreError::invalid_value("RateFutures futures_price must be a finite non-negative price, got " +
                                        message_float(futures_price));
    }
    // The default replaces only an unset size; an explicit 0 is refused by the next check.
    const double contract_size = builder.contract_size.value_or(2500.0);
    if (!(std::isfinite(contract_size) && contract_size > 0.0)) {
        return CoreError::invalid_value("RateFutures contract_size must be finite and positive, got " +
                                        message_float(contract_size));
    }
    // Resolved before the return, which moves `market_index` away.
    const RateDefinition definition = CORVANE_TRY(futures_rate_definition(builder.rate_definition, market_index));
    return RateFutures{std::move(identifier),
                       std::move(market_index),
                       futures_price,
                       contract_size,
                       definition,
                       start_date,
                       end_date};
}

}  // namespace corvane
