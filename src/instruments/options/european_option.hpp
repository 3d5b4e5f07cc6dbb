// European options on an FX pair and on an equity: the records the option pricers
// value and the build steps that check their terms. Both hold plain numbers only;
// active numbers enter when a pricer values them. The time to expiry is measured
// with `day_counter` (Actual360 unless given).
#pragma once

#include <optional>
#include <string>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "indices/fxpair.hpp"
#include "indices/market_index.hpp"
#include "instruments/option_kinds.hpp"
#include "quotes/strike.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

struct FxEuropeanOption {
    Strike strike;
    std::string identifier;
    MarketIndex market_index;  // always FxPair(base, quote) of the builder's pair
    Date expiry_date;
    OptionType option_type;
    DayCounter day_counter = DayCounter::Actual360;
    Currency base_currency;
    Currency quote_currency;
};

struct MakeFxEuropeanOption {
    std::optional<Strike> strike;
    std::optional<std::string> identifier;
    std::optional<FxPair> fx_pair;
    std::optional<Date> expiry_date;
    std::optional<OptionType> option_type;
    std::optional<DayCounter> day_counter;  // default Actual360
    std::optional<Currency> base_currency;
    std::optional<Currency> quote_currency;

    MakeFxEuropeanOption with_identifier(std::string value) && {
        identifier = std::move(value);
        return std::move(*this);
    }
};

// Checks "Identifier", "Expiry date", "Strike", "Option type", "Base currency",
// "Quote currency", "FX pair" (ValueNotSet, the first missing one).
Result<FxEuropeanOption> make_fx_option(MakeFxEuropeanOption builder);

struct EquityEuropeanOption {
    Strike strike;
    std::string identifier;
    MarketIndex market_index;  // the equity underlying
    Date expiry_date;
    OptionType option_type;
    DayCounter day_counter = DayCounter::Actual360;
    Currency currency;
};

struct MakeEquityEuropeanOption {
    std::optional<Strike> strike;
    std::optional<std::string> identifier;
    std::optional<MarketIndex> market_index;
    std::optional<Date> expiry_date;
    std::optional<OptionType> option_type;
    std::optional<DayCounter> day_counter;  // default Actual360
    std::optional<Currency> currency;
};

// Checks "Identifier", "Market index", "Expiry date", "Strike", "Option type",
// "Currency" (ValueNotSet, the first missing one).
Result<EquityEuropeanOption> make_equity_option(MakeEquityEuropeanOption builder);

}  // namespace corvane
