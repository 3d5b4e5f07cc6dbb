// Segment readers used by the per-kind identifier parsers: each field type is read
// the same way in every kind, and the readers' own errors pass unchanged.
#pragma once

#include <span>
#include <string>
#include <string_view>

#include "core/errors/result.hpp"
#include "quotes/quote_fields.hpp"

namespace corvane {

// Views into the identifier being parsed.
using IdentifierPieces = std::span<const std::string_view>;

Result<Currency> read_currency_piece(std::string_view piece);
Result<Period> read_period_piece(std::string_view piece);
Result<Frequency> read_frequency_piece(std::string_view piece);
// Never fails: unknown texts become an Other index.
MarketIndex read_market_index_piece(std::string_view piece);

// An empty record of `kind`; parse_quote_identifier gives it its identifier once
// the kind's parser has succeeded.
QuoteFields new_quote_fields(QuoteKind kind);

// InvalidValue "<message><identifier>", the form of every count-check failure.
CoreError identifier_error(std::string_view message, std::string_view identifier);

}  // namespace corvane
