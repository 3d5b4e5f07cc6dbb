/*
 * Builds the quote record for FX forward, FX and equity option, CDS, cap/floor, swaption and
 * caplet/floorlet identifiers. Each parser checks the piece count first, because the segment
 * readers index without checking, then fills a new record piece by piece and returns at the first
 * error. Calls and puts share one layout parser per asset class and differ in kind and error text.
 * The three rate-option parsers have optional pieces in the middle, so after the fixed ones they
 * walk a cursor that moves only past pieces actually taken. The record's identifier is left for
 * the caller to set.
 */
#include "quotes/option_identifiers.hpp"

#include "foundation/text/readable_text.hpp"
#include "indices/fxpair.hpp"
#include "quotes/quote_readers.hpp"
#include "quotes/quote_text.hpp"

namespace corvane {

namespace {

Result<QuoteFields> parse_fx_option(QuoteKind kind, std::string_view too_short, std::string_view identifier,
                                    const IdentifierPieces& pieces) {
    // Five pieces make every index used below, 1 to 4, valid.
    if (pieces.size() < 5) return identifier_error(too_short, identifier);
    QuoteFields fields = new_quote_fields(kind);
    const auto [base, quote] = CORVANE_TRY(read_fx_pair_piece(pieces, 1));
    fields.base_currency = base;
    fields.quote_currency = quote;
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 2));
    // The layout has one period, which serves as both tenor and expiry.
    fields.expiry = fields.tenor;
    fields.strike = CORVANE_TRY(parse_strike_field(identifier, pieces[3], pieces[4]));
    // Two readable currency codes are not enough: the pair must also pass FxPair's validation, or
    // the whole parse fails, before it becomes the market index.
    const FxPair pair = CORVANE_TRY(FxPair::validate(base, quote));
    fields.market_index = MarketIndex::fx_pair(pair);
    return fields;
}

Result<QuoteFields> parse_equity_option(QuoteKind kind, std::string_view too_short, std::string_view identifier,
                                        const IdentifierPieces& pieces) {
    if (pieces.size() < 6) return identifier_error(too_short, identifier);
    QuoteFields fields = new_quote_fields(kind);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    // The name is copied into a string of its own, since the piece is only a view into the
    // identifier. No segment reader is involved, so this step has no error path.
    fields.market_index = MarketIndex::equity(std::string(pieces[2]));
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 3));
    fields.expiry = fields.tenor;
    fields.strike = CORVANE_TRY(parse_strike_field(identifier, pieces[4], pieces[5]));
    return fields;
}

// The strike of the rate-option kinds: the kind word at `cursor`, then an
// optional number (0.0 when the next piece is not one; ignored for ATM). Moves
// the cursor past what it took.
Result<Strike> read_rate_option_strike(const IdentifierPieces& pieces, std::size_t& cursor) {
    // The caller must make sure that cursor is within pieces; only the optional number after it is
    // bounds-checked here.
    const std::string_view kind = pieces[cursor];
    if (kind != "ATM" && kind != "Absolute" && kind != "Relative") {
        return CoreError::invalid_value("Unknown strike type: " + std::string(kind));
    }
    ++cursor;
    double value = 0.0;
    if (cursor < pieces.size()) {
        // A piece that is not a number is no error: it stays under the cursor for the next reader.
        // From cursor 5, Absolute, 0.03, Normal gives strike 0.03 and cursor 7, while ATM, Normal
        // gives cursor 6; both end on Normal.
        if (Result<double> number = parse_float_literal(pieces[cursor])) {
            value = *number;
            ++cursor;
        }
    }
    // A number after ATM has been stepped over even though its value is dropped; otherwise it
    // would be read as the piece that follows the strike.
    if (kind == "ATM") return Strike::atm();
    return kind == "Absolute" ? Strike::absolute(value) : Strike::relative(value);
}

// The required volatility type at `cursor`.
Result<VolatilityType> read_required_volatility_type(std::string_view identifier, const IdentifierPieces& pieces,
                                                     std::size_t cursor) {
    // Optional pieces can use up an identifier that passed the minimum count, so the cursor may
    // already be at the end.
    if (cursor >= pieces.size()) return identifier_error("Missing vol type in: ", identifier);
    return parse_quote_volatility_type(pieces[cursor]);
}

}  // namespace

Result<QuoteFields> parse_fx_forward_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    // An exact count, unlike the minimum counts of the other parsers here, since this layout has
    // no optional pieces.
    if (pieces.size() != 4) {
        return identifier_error("FxForward identifier must contain a calibration strategy: ", identifier);
    }
    QuoteFields fields = new_quote_fields(QuoteKind::FxForward);
    const auto [base, quote] = CORVANE_TRY(read_fx_pair_piece(pieces, 1));
    fields.base_currency = base;
    fields.quote_currency = quote;
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 2));
    const std::string_view strategy = pieces[3];
    if (strategy == "AnchorForwardPoints") {
        fields.fx_forward_strategy = FxForwardCalibrationStrategy::AnchorForwardPoints;
    } else if (strategy == "AnchorOutrightPrice") {
        fields.fx_forward_strategy = FxForwardCalibrationStrategy::AnchorOutrightPrice;
    } else {
        return CoreError::invalid_value("Unknown FX forward calibration strategy: " + readable_text(strategy));
    }
    return fields;
}

Result<QuoteFields> parse_fx_call_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    return parse_fx_option(QuoteKind::FxCall, "FxCall identifier too short: ", identifier, pieces);
}

Result<QuoteFields> parse_fx_put_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    return parse_fx_option(QuoteKind::FxPut, "FxPut identifier too short: ", identifier, pieces);
}

Result<QuoteFields> parse_equity_call_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    return parse_equity_option(QuoteKind::EquityCall, "Call identifier too short: ", identifier, pieces);
}

Result<QuoteFields> parse_equity_put_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    return parse_equity_option(QuoteKind::EquityPut, "Put identifier too short: ", identifier, pieces);
}

Result<QuoteFields> parse_cds_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    if (pieces.size() < 4) return identifier_error("Cds identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::Cds);
    // The credit name comes before the currency in this layout, the reverse of the equity options,
    // and is taken as written.
    fields.market_index = MarketIndex::credit(std::string(pieces[1]));
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 2));
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 3));
    return fields;
}

Result<QuoteFields> parse_cap_floor_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    if (pieces.size() < 6) return identifier_error("CapFloor identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::CapFloor);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    // Held in a local until the end, where with_market_index moves it into the finished record and
    // moves that record out without copying it.
    MarketIndex index = read_market_index_piece(pieces[2]);
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 3));
    std::size_t cursor = 4;
    // The frequency is optional, so a failed read is dropped and the same piece is tried as the
    // strike type. Text that is neither is reported as an unknown strike type.
    if (Result<Frequency> frequency = read_frequency_piece(pieces, cursor)) {
        fields.frequency = *frequency;
        ++cursor;
    }
    fields.strike = CORVANE_TRY(read_rate_option_strike(pieces, cursor));
    // Six pieces suffice only without the optional ones. With ATM at 4 the volatility type is at
    // 5; with a frequency at 4 and ATM at 5 the cursor reaches 6, and the missing type is
    // reported.
    fields.volatility_type = CORVANE_TRY(read_required_volatility_type(identifier, pieces, cursor));
    return std::move(fields).with_market_index(std::move(index));
}

Result<QuoteFields> parse_swaption_identifier(std::string_view identifier, const IdentifierPieces& pieces) {
    if (pieces.size() < 7) return identifier_error("Swaption identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::Swaption);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    MarketIndex index = read_market_index_piece(pieces[2]);
    // Expiry comes first, then the tenor of the underlying swap.
    fields.expiry = CORVANE_TRY(read_period_piece(pieces, 3));
    fields.tenor = CORVANE_TRY(read_period_piece(pieces, 4));
    std::size_t cursor = 5;
    if (Result<Frequency> frequency = read_frequency_piece(pieces, cursor)) {
        fields.frequency = *frequency;
        ++cursor;
        // Tried only after a first frequency was found. The cursor is then 6, which the minimum of
        // seven pieces keeps in range.
        if (Result<Frequency> second = read_frequency_piece(pieces, cursor)) {
            fields.second_frequency = *second;
            ++cursor;
        }
    }
    // Two frequencies in a seven-piece identifier leave no room for the strike.
    if (cursor >= pieces.size()) return identifier_error("Missing strike type in: ", identifier);
    fields.strike = CORVANE_TRY(read_rate_option_strike(pieces, cursor));
    fields.volatility_type = CORVANE_TRY(read_required_volatility_type(identifier, pieces, cursor));
    return std::move(fields).with_market_index(std::move(index));
}

Result<QuoteFields> parse_caplet_floorlet_identifier(std::string_view identifier,
                                                     const IdentifierPieces& pieces) {
    if (pieces.size() < 8) return identifier_error("CapletFloorlet identifier too short: ", identifier);
    QuoteFields fields = new_quote_fields(QuoteKind::CapletFloorlet);
    fields.currency = CORVANE_TRY(read_currency_piece(pieces, 1));
    MarketIndex index = read_market_index_piece(pieces[2]);
    // The accrual length comes before the expiry here, whereas a swaption puts its expiry first.
    fields.accrual_period = CORVANE_TRY(read_period_piece(pieces, 3));
    fields.expiry = CORVANE_TRY(read_period_piece(pieces, 4));
    std::size_t cursor = 5;
    fields.strike = CORVANE_TRY(read_rate_option_strike(pieces, cursor));
    // Needs no bounds check: the strike takes one or two pieces from index 5, so the strategy is
    // at 6 or 7, and at least eight pieces exist.
    fields.option_strategy = CORVANE_TRY(parse_option_strategy(pieces[cursor]));
    // With a strike number the volatility type is at index 8, so such an identifier needs nine
    // pieces; without one it is at 7 and eight are enough.
    fields.volatility_type = CORVANE_TRY(read_required_volatility_type(identifier, pieces, cursor + 1));
    return std::move(fields).with_market_index(std::move(index));
}

}  // namespace corvane
