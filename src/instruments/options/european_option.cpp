#include "instruments/options/european_option.hpp"

namespace corvane {

Result<FxEuropeanOption> make_fx_option(MakeFxEuropeanOption builder) {
    if (!builder.identifier) return CoreError::value_not_set("Identifier");
    if (!builder.expiry_date) return CoreError::value_not_set("Expiry date");
    if (!builder.strike) return CoreError::value_not_set("Strike");
    if (!builder.option_type) return CoreError::value_not_set("Option type");
    if (!builder.base_currency) return CoreError::value_not_set("Base currency");
    if (!builder.quote_currency) return CoreError::value_not_set("Quote currency");
    if (!builder.fx_pair) return CoreError::value_not_set("FX pair");
    return FxEuropeanOption{*builder.strike,
                            std::move(*builder.identifier),
                            MarketIndex::fx_pair(*builder.fx_pair),
                            *builder.expiry_date,
                            *builder.option_type,
                            builder.day_counter.value_or(DayCounter::Actual360),
                            *builder.base_currency,
                            *builder.quote_currency};
}

Result<EquityEuropeanOption> make_equity_option(MakeEquityEuropeanOption builder) {
    if (!builder.identifier) return CoreError::value_not_set("Identifier");
    if (!builder.market_index) return CoreError::value_not_set("Market index");
    if (!builder.expiry_date) return CoreError::value_not_set("Expiry date");
    if (!builder.strike) return CoreError::value_not_set("Strike");
    if (!builder.option_type) return CoreError::value_not_set("Option type");
    if (!builder.currency) return CoreError::value_not_set("Currency");
    return EquityEuropeanOption{*builder.strike,
                                std::move(*builder.identifier),
                                std::move(*builder.market_index),
                                *builder.expiry_date,
                                *builder.option_type,
                                builder.day_counter.value_or(DayCounter::Actual360),
                                *builder.currency};
}

}  // namespace corvane
