// Parsers of the rate quote identifiers: deposits, swaps, OIS, basis swaps,
// futures, convexity adjustments, fixed-rate bonds and both cross-currency swap
// kinds. Each takes the whole identifier and its pieces (piece 0 is the kind word)
// and is reached through parse_quote_identifier.
#pragma once

#include <string_view>

#include "quotes/identifier_segments.hpp"

namespace corvane {

Result<QuoteFields> parse_fixed_rate_deposit_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_swap_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_ois_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_basis_swap_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_fix_float_xccy_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_float_float_xccy_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_future_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_convexity_adjustment_identifier(std::string_view identifier,
                                                          const IdentifierPieces& pieces);
Result<QuoteFields> parse_fixed_rate_bond_identifier(std::string_view identifier, const IdentifierPieces& pieces);

}  // namespace corvane
