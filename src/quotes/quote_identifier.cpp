/*
 * Turns an identifier's text into quote fields: the text is split at the separator, the first
 * piece selects a kind, and that kind's parser reads the pieces. Both public functions run the
 * same parse and differ only in how the text enters the result afterwards, by copy or by move. The
 * pieces are views into the identifier, so its text must stay in place until the parser has
 * returned.
 */
#include "quotes/quote_identifier.hpp"

#include <algorithm>
#include <array>
#include <string>
#include <utility>
#include <vector>

#include "foundation/text/readable_text.hpp"
#include "quotes/option_identifiers.hpp"
#include "quotes/quote_text.hpp"
#include "quotes/rate_identifiers.hpp"

namespace corvane {

namespace {

using KindParser = Result<QuoteFields> (*)(std::string_view, const IdentifierPieces&);

// Has a case for each QuoteKind, so a kind that came from quote_kind_from_word does not reach the
// assertion. A new kind needs a case here as well as a row in the name table.
KindParser parser_of(QuoteKind kind) {
    switch (kind) {
        case QuoteKind::FixedRateDeposit: return parse_fixed_rate_deposit_identifier;
        case QuoteKind::FixedRateBond: return parse_fixed_rate_bond_identifier;
        case QuoteKind::BasisSwap: return parse_basis_swap_identifier;
        case QuoteKind::OIS: return parse_ois_identifier;
        case QuoteKind::Swap: return parse_swap_identifier;
        case QuoteKind::EquityCall: return parse_equity_call_identifier;
        case QuoteKind::EquityPut: return parse_equity_put_identifier;
        case QuoteKind::FxCall: return parse_fx_call_identifier;
        case QuoteKind::FxPut: return parse_fx_put_identifier;
        case QuoteKind::FixFloatCrossCurrencySwap: return parse_fix_float_xccy_identifier;
        case QuoteKind::FloatFloatCrossCurrencySwap: return parse_float_float_xccy_identifier;
        case QuoteKind::FxForward: return parse_fx_forward_identifier;
        case QuoteKind::Future: return parse_future_identifier;
        case QuoteKind::ConvexityAdjustment: return parse_convexity_adjustment_identifier;
        case QuoteKind::CapletFloorlet: return parse_caplet_floorlet_identifier;
        case QuoteKind::Swaption: return parse_swaption_identifier;
        case QuoteKind::CapFloor: return parse_cap_floor_identifier;
        case QuoteKind::Cds: return parse_cds_identifier;
    }
    CORVANE_ASSERT(false, "unknown quote kind");
    return nullptr;
}

// The fields of `identifier` but its text, which the callers set.
Result<QuoteFields> parse_fields(std::string_view identifier, char separator) {
    // Identifiers have a handful of pieces: split on the stack, on the heap only past that.
    std::array<std::string_view, 16> buffer;
    // Declared outside the branch that fills it, so that its elements live until the parser has
    // returned.
    std::vector<std::string_view> spilled;
    const std::size_t count = split_identifier_views(identifier, separator, buffer);
    IdentifierPieces pieces(buffer.data(), std::min(count, buffer.size()));
    // The count is the full number of pieces even when only the first 16 were written: 18 pieces
    // give 18 here and are split again into the vector.
    if (count > buffer.size()) {
        spilled = split_identifier_views(identifier, std::string_view(&separator, 1));
        pieces = spilled;
    }
    // Tested before the kind is looked up, so "Swap_USD", with two pieces, gets this error and not
    // one from its parser.
    if (pieces.size() < 3) return identifier_error("Identifier has fewer than 3 parts: ", identifier);
    const std::optional<QuoteKind> kind = quote_kind_from_word(pieces[0]);
    if (!kind) return CoreError::invalid_value("Unknown instrument type in identifier: " + readable_text(pieces[0]));
    return parser_of(*kind)(identifier, pieces);
}

}  // namespace

// Both set the identifier in the result itself, which is returned without a move.
Result<QuoteFields> parse_quote_identifier(std::string_view identifier, char separator) {
    Result<QuoteFields> fields = parse_fields(identifier, separator);
    if (fields) fields->identifier = std::string(identifier);
    return fields;
}

Result<QuoteFields> parse_quote_identifier_taking(std::string&& identifier, char separator) {
    Result<QuoteFields> fields = parse_fields(identifier, separator);
    // Moved only after a successful parse: on failure QuoteStore::build still puts the text in its
    // message.
    if (fields) fields->identifier = std::move(identifier);
    return fields;
}

}  // namespace corvane
