#include "instruments/rates/rate_futures.hpp"

#include <cmath>

#include "core/text/float_text.hpp"
#include "indices/rate_index.hpp"

namespace corvane {

Result<RateFutures> make_rate_futures(MakeRateFutures builder) {
    if (!builder.identifier) return CoreError::value_not_set("Identifier");
    if (!builder.market_index) return CoreError::value_not_set("Market index");
    if (!builder.start_date) return CoreError::value_not_set("Start date");
    if (!builder.end_date) return CoreError::value_not_set("End date");
    if (!builder.futures_price) return CoreError::value_not_set("Futures price");
    if (!(*builder.start_date < *builder.end_date)) {
        return CoreError::invalid_value("RateFutures period from " + builder.start_date->to_string() + " to " +
                                        builder.end_date->to_string() +
                                        " is empty or reversed: end_date must be after start_date");
    }
    if (!futures_price_range.contains(*builder.futures_price)) {
        return CoreError::invalid_value("RateFutures futures_price must be a finite non-negative price, got " +
                                        message_float(*builder.futures_price));
    }
    if (builder.contract_size && !(std::isfinite(*builder.contract_size) && *builder.contract_size > 0.0)) {
        return CoreError::invalid_value("RateFutures contract_size must be finite and positive, got " +
                                        message_float(*builder.contract_size));
    }
    if (!builder.rate_definition) {
        const RateIndex* rate_index = CORVANE_TRY(builder.market_index->to_rate_index());
        builder.rate_definition = rate_index->rate_definition();
    }
    return RateFutures{std::move(*builder.identifier),
                       std::move(*builder.market_index),
                       *builder.futures_price,
                       builder.contract_size.value_or(2500.0),
                       *builder.rate_definition,
                       *builder.start_date,
                       *builder.end_date};
}

}  // namespace corvane
