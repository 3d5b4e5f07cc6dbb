/*
 * Fills QuoteFields from the split pieces of an identifier, one parser for each layout. A parser
 * checks the number of pieces before anything else, because the reads after it index the pieces
 * directly, then takes each field from a fixed position. The first piece that cannot be read ends
 * the parse through CORVANE_TRY, so a caller gets complete fields or an error. The layouts differ
 * mainly in their tail: some refuse extra pieces, some try them as frequencies and go on, and the
 * bond parser walks them with a cursor.
 */
#include "quotes/rate_identifiers.hpp"

#include "foundation/text/readable_text.hpp"
#include "quotes/quote.hpp"
#include "quotes/quote_text.hpp"

namespace corvane {

namespace {

// Swap and OIS: pieces 4 and 5 are frequencies read strictly, each on its own; an
// empty or missing piece leaves its field empty.
Result<void> read_strict_frequencies(QuoteFields& fields, const IdentifierPieces& pieces) {
    // The size test must stay ahead of the index. A piece that is present but not a frequency
    // fails the whole parse. With six pieces and an empty piece 4, only second_frequency is set.
    if (pieces.size() >= 5 && !pieces[4].empty()) fields.frequency = CORVANE_TRY(read_frequency_piece(pieces, 4));
    if (pieces.size() >= 6 && !pieces[5].empty()) {
        fields.second_frequency = CORVANE_TRY(read_frequency_piece(pieces, 5));
    }
    return {};
}

// Basis and cross-currency swaps: the frequencies at `first` and `first + 1` are
// only tried; the second is looked at only when the first was a frequency.
void read_lenient_frequencies(QuoteFields& fields, const IdentifierPieces& pieces, std::size_t first) {
    if (first >= pieces.size()) return;
    Result<Frequency> frequency = read_frequency_piece(pieces, first);
    // The error is dropped, not returned: text that is no frequency leaves both fields empty and
    // the identifier still parses.
    if (!frequency) return;
    fields.frequency = *frequency;
    if (first + 1 >= pieces.size()) return;
    Result<Frequency> second = read_frequency_piece(pieces, first + 1);
    if (second) fields.second_frequency = *second;
}

// Currency, index and tenor at pieces 1 to 3, the start of most rate layouts.
Result<void> read_currency_index_tenor(QuoteFields& fields, const IdentifierPieces& pieces) {
    // Callers must have checked for at least four pieces, since piece 2 is indexed here without a
    // test.
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    fields.market_index = read_market_index_piece(pieces[2]);
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 3));
    return {};
}

// Common body of the future and convexity adjustment parsers, which differ in kind and error text.
// The whole identifier is needed for the error alone; the fields come from the pieces, and those
// after piece 3 are ignored.
Result<QuoteFields> parse_contract_identifier(QuoteKind kind, std::string_view too_short,
                                              std::string_view identifier, const IdentifierPieces& pieces) {
    if (pieces.size() < 4) return identifier_error(too_short, identifier);
    QuoteFields fields = new_quote_fields(kind);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    fields.market_index = read_market_index_piece(pieces[2]);
    // Copied into a string of its own and not checked, so an empty piece 3 gives an empty code,
    // not an error.
    fields.contract_code = std::string(pieces[3]);
    return fields;
}

}  // namespace

Result<QuoteFields> parse_fixed_rate_deposit_identifier(std::string_view identifier,
                                                        const IdentifierPieces& pieces) {
    // This layout has no optional tail, so a fifth piece is refused, not ignored.
    if (pieces.size() != 4) {
        return identifier_error("FixedRateDeposit identifier must contain exactly four fields: ", identifier);
    }
    QuoteFields fields = new_quote_fields(QuoteKind::FixedRateDeposit);
    CORVANE_TRY(read_currency_index_tenor(fields, pieces));
    return fields;
}

Result<QuoteFields> parse_swap_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    // The upper limit matters because read_strict_frequencies looks no further than piece 5:
    // without it a seventh piece would be dropped silently.
    if (pieces.size() < 4 || pieces.size() > 6) {
        return identifier_error("Swap identifier requires four to six fields: ", identifier);
    }
    QuoteFields fields = new_quote_fields(QuoteKind::Swap);
    CORVANE_TRY(read_currency_index_tenor(fields, pieces));
    CORVANE_TRY(read_strict_frequencies(fields, pieces));
    return fields;
}

Result<QuoteFields> parse_ois_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    // Unlike a swap there is no upper limit here, as further pieces may follow the two
    // frequencies; they are left to ois_details_of_pieces, which runs last because it is handed
    // the fields filled so far.
    if (pieces.size() < 4) return identifier_error("OIS identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::OIS);
    CORVANE_TRY(read_currency_index_tenor(fields, pieces));
    CORVANE_TRY(read_strict_frequencies(fields, pieces));
    // The convention pieces are validated here, from the pieces already split, and
    // read again when an instrument is built from the quote.
    CORVANE_TRY(ois_details_of_pieces(fields, pieces));
    return fields;
}

Result<QuoteFields> parse_basis_swap_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    // The second index at piece 3 moves the tenor to piece 4, so the minimum is five and
    // read_currency_index_tenor does not fit this layout.
    if (pieces.size() < 5) return identifier_error("BasisSwap identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::BasisSwap);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    fields.market_index = read_market_index_piece(pieces[2]);
    fields.second_market_index = read_market_index_piece(pieces[3]);
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 4));
    // Pieces 5 and 6 are tried as frequencies; anything from piece 7 on is never looked at.
    read_lenient_frequencies(fields, pieces, 5);
    return fields;
}

Result<QuoteFields> parse_fix_float_xccy_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    if (pieces.size() < 5) return identifier_error("FixFloatCrossCurrencySwap identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::FixFloatCrossCurrencySwap);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    // Piece 1 serves as both the general currency and the base currency, so the two fields agree
    // after a parse.
    fields.base_currency = fields.currency;
    fields.market_index = read_market_index_piece(pieces[2]);
    // The second currency stands between the index and the tenor, where a basis swap has its
    // second index.
    fields.quote_currency = CORVANE_TRY(read_currency_piece(pieces, 3));
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 4));
    read_lenient_frequencies(fields, pieces, 5);
    return fields;
}

Result<QuoteFields> parse_float_float_xccy_identifier(std::string_view identifier,
                                                      const IdentifierPieces& pieces) {
    // Two indexes and two currencies precede the tenor, which puts it at piece 5: six pieces are
    // the least that can hold it.
    if (pieces.size() < 6) {
        return identifier_error("FloatFloatCrossCurrencySwap identifier too short: ", identifier);
    }
    QuoteFields fields = new_quote_fields(QuoteKind::FloatFloatCrossCurrencySwap);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    fields.base_currency = fields.currency;
    fields.market_index = read_market_index_piece(pieces[2]);
    fields.second_market_index = read_market_index_piece(pieces[3]);
    // Both indexes come before the second currency, so it is at piece 4 here but at piece 3 in the
    // fixed-float layout. Mixing up the two orders would read an index as a currency.
    fields.quote_currency = CORVANE_TRY(read_currency_piece(pieces, 4));
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 5));
    // The tail starts one piece later than in the fixed-float layout, so the frequencies are tried
    // at 6 and 7.
    read_lenient_frequencies(fields, pieces, 6);
    return fields;
}

Result<QuoteFields> parse_future_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    return parse_contract_identifier(QuoteKind::Future, "Future identifier too short: ", identifier, pieces);
}

Result<QuoteFields> parse_convexity_adjustment_identifier(std::string_view identifier,
                                                          const IdentifierPieces& pieces) {
    return parse_contract_identifier(QuoteKind::ConvexityAdjustment, "ConvexityAdjustment identifier too short: ",
                                     identifier, pieces);
}

Result<QuoteFields> parse_fixed_rate_bond_identifier(std::string_view identifier,
                                                     const IdentifierPieces& pieces) {
    if (pieces.size() < 4) return identifier_error("FixedRateBond identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::FixedRateBond);
    CORVANE_TRY(read_currency_index_tenor(fields, pieces));
    // Frequency, coupon and strategy are optional and recognised in that order.
    std::size_t cursor = 4;
    // The cursor moves only when a piece is recognised, so a piece that is not a frequency is
    // tried again as a coupon and then as a strategy. With five pieces and "AnchorYield" at piece
    // 4, the first two attempts leave the cursor at 4 and the strategy step takes it.
    const std::size_t count = pieces.size();
    if (cursor < count) {
        if (Result<Frequency> frequency = read_frequency_piece(pieces, cursor)) {
            fields.frequency = *frequency;
            ++cursor;
        }
    }
    if (cursor < count) {
        if (Result<double> coupon = parse_float_literal(pieces[cursor])) {
            fields.coupon_rate = *coupon;
            ++cursor;
        }
    }
    // The last optional field has no later step to fall back on, so an unknown word is an error
    // here. A mistyped frequency or coupon therefore also shows up as an unknown strategy.
    if (cursor < count) {
        const std::string_view piece = pieces[cursor];
        if (piece == "AnchorPrice") fields.bond_strategy = BondCalibrationStrategy::AnchorPrice;
        else if (piece == "AnchorYield") fields.bond_strategy = BondCalibrationStrategy::AnchorYield;
        else return CoreError::invalid_value("Unknown fixed-rate bond calibration strategy: " + readable_text(piece));
        ++cursor;
    }
    // Catches what follows the strategy: with eight pieces and all three options read, the cursor
    // stops at 7 and piece 7 is refused.
    if (cursor < count) return identifier_error("Unexpected fields in fixed-rate bond identifier: ", identifier);
    return fields;
}

}  // namespace corvane
