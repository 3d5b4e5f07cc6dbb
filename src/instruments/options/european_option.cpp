/*
 * Builds the FX and equity option records from their builders. Each function takes its required
 * terms one at a time and returns the error of the first one that is unset; after that it only
 * fills the record, with Actual360 standing in for an unset day counter. Presence is the only
 * condition these functions test themselves.
 */
#include "instruments/options/european_option.hpp"

#include "instruments/required_term.hpp"

namespace corvane {

Result<FxEuropeanOption> make_fx_option(MakeFxEuropeanOption builder) {
    std::string identifier = CORVANE_TRY(required_term(builder.identifier, "Identifier"));
    const Date expiry_date = CORVANE_TRY(required_term(builder.expiry_date, "Expiry date"));
    const Strike strike = CORVANE_TRY(required_term(builder.strike, "Strike"));
    const OptionType option_type = CORVANE_TRY(required_term(builder.option_type, "Option type"));
    const Currency base_currency = CORVANE_TRY(required_term(builder.base_currency, "Base currency"));
    const Currency quote_currency = CORVANE_TRY(required_term(builder.quote_currency, "Quote currency"));
    const FxPair fx_pair = CORVANE_TRY(required_term(builder.fx_pair, "FX pair"));
    // The initialisers are positional and must follow the member order of FxEuropeanOption. The
    // two currencies have the same type, so swapping them would still compile. The market index is
    // derived from the pair, while the currencies come from their own terms.
    return FxEuropeanOption{strike,
                            std::move(identifier),
                            MarketIndex::fx_pair(fx_pair),
                            expiry_date,
                            option_type,
                            builder.day_counter.value_or(DayCounter::Actual360),
                            base_currency,
                            quote_currency};
}

// Unlike the FX version, the underlying index is supplied by the caller and stored unchanged, and
// a single currency is enough.
Result<EquityEuropeanOption> make_equity_option(MakeEquityEuropeanOption builder) {
    std::string identifier = CORVANE_TRY(required_term(builder.identifier, "Identifier"));
    MarketIndex market_index = CORVANE_TRY(required_term(builder.market_index, "Market index"));
    const Date expiry_date = CORVANE_TRY(required_term(builder.expiry_date, "Expiry date"));
    const Strike strike = CORVANE_TRY(required_term(builder.strike, "Strike"));
    const OptionType option_type = CORVANE_TRY(required_term(builder.option_type, "Option type"));
    const Currency currency = CORVANE_TRY(required_term(builder.currency, "Currency"));
    return EquityEuropeanOption{strike,
                                std::move(identifier),
                                std::move(market_index),
                                expiry_date,
                                option_type,
                                builder.day_counter.value_or(DayCounter::Actual360),
                                currency};
}

}  // namespace corvane
