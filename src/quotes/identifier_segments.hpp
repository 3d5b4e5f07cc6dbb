// Segment readers used by the per-kind identifier parsers: each field type is read
// the same way in every kind. A reader that fails keeps its error's words and adds
// which piece it could not read and what that piece should be, so that a mistake
// inside a long identifier is found from the message alone.
#pragma once

#include <span>
#include <string>
#include <string_view>
#include <utility>

#include "foundation/errors/result.hpp"
#include "quotes/quote_fields.hpp"

namespace corvane {

// Views into the identifier being parsed.
using IdentifierPieces = std::span<const std::string_view>;

// Each reads pieces[position]; the kind word is piece 0.
Result<Currency> read_currency_piece(const IdentifierPieces& pieces, std::size_t position);
Result<Period> read_period_piece(const IdentifierPieces& pieces, std::size_t position);
Result<Frequency> read_frequency_piece(const IdentifierPieces& pieces, std::size_t position);
// Base and quote currency written together (GBPUSD).
Result<std::pair<Currency, Currency>> read_fx_pair_piece(const IdentifierPieces& pieces, std::size_t position);
// Never fails: unknown texts become an Other index.
MarketIndex read_market_index_piece(std::string_view piece);

// An empty record of `kind`; parse_quote_identifier gives it its identifier once
// the kind's parser has succeeded.
QuoteFields new_quote_fields(QuoteKind kind);

// `error` with "; piece <position>, '<piece>', should be <expected>" added to its words.
CoreError piece_error(CoreError error, std::size_t position, std::string_view piece, std::string_view expected);

// InvalidValue "<message><identifier>", the form of every count-check failure.
CoreError identifier_error(std::string_view message, std::string_view identifier);

}  // namespace corvane
