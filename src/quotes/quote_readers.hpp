// Readers of the identifier pieces shared by several quote kinds: strikes,
// currency pairs, volatility types and option strategies. All failures are
// InvalidValue errors, except the currency reader's own, which pass unchanged.
#pragma once

#include <string_view>
#include <utility>

#include "foundation/errors/result.hpp"
#include "indices/currency.hpp"
#include "quotes/quote_enums.hpp"
#include "quotes/strike.hpp"

namespace corvane {

// `kind_piece` is "ATM", "Absolute" or "Relative"; `value_piece` the number that
// goes with it (empty for ATM). `identifier` names the quote in messages.
Result<Strike> parse_strike_field(std::string_view identifier, std::string_view kind_piece,
                                  std::string_view value_piece);

// Base currency from bytes 0-2 and quote currency from bytes 3-5; further bytes
// are ignored and the two currencies are not compared.
Result<std::pair<Currency, Currency>> parse_quote_fx_pair(std::string_view piece);

// "Black" or "Normal".
Result<VolatilityType> parse_quote_volatility_type(std::string_view piece);

// "Straddle", "Strangle", "RiskReversal" or "Butterfly".
Result<OptionStrategy> parse_option_strategy(std::string_view piece);

}  // namespace corvane
