// Parsers of the option, FX and credit quote identifiers: FX forwards, FX and
// equity options, caps/floors, caplets/floorlets, swaptions and CDS. Same shape as
// the rate parsers: (identifier, pieces with the kind word at 0).
#pragma once

#include <string_view>

#include "quotes/identifier_segments.hpp"

namespace corvane {

Result<QuoteFields> parse_fx_forward_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_fx_call_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_fx_put_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_equity_call_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_equity_put_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_cds_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_cap_floor_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_swaption_identifier(std::string_view identifier, const IdentifierPieces& pieces);
Result<QuoteFields> parse_caplet_floorlet_identifier(std::string_view identifier, const IdentifierPieces& pieces);

}  // namespace corvane
