// parse_quote_identifier: the entry point of the quote identifier grammar. The
// first piece names the quote kind; that kind's parser reads the rest.
#pragma once

#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"
#include "quotes/quote_fields.hpp"

namespace corvane {

// Every caller passes '_' as the separator. Failures are InvalidValue errors of
// the grammar or the unchanged errors of the currency, period, frequency and OIS
// convention readers.
Result<QuoteFields> parse_quote_identifier(std::string_view identifier, char separator);
// The same, the fields taking the text of `identifier` instead of a copy; on
// failure `identifier` is left as it was.
Result<QuoteFields> parse_quote_identifier_taking(std::string&& identifier, char separator);

}  // namespace corvane
