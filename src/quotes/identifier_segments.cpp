#include "quotes/identifier_segments.hpp"

#include "core/text/readable_text.hpp"

namespace corvane {

Result<Currency> read_currency_piece(std::string_view piece) { return currency_from_str(piece); }

Result<Period> read_period_piece(std::string_view piece) { return Period::from_str(piece); }

Result<Frequency> read_frequency_piece(std::string_view piece) { return frequency_from_str(piece); }

MarketIndex read_market_index_piece(std::string_view piece) { return MarketIndex::from_str(piece); }

QuoteFields new_quote_fields(QuoteKind kind) {
    QuoteFields fields;
    fields.kind = kind;
    return fields;
}

CoreError identifier_error(std::string_view message, std::string_view identifier) {
    std::string text(message);
    text += readable_text(identifier);
    return CoreError::invalid_value(std::move(text));
}

}  // namespace corvane
