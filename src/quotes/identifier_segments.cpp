/*
 * Turns single pieces of a split quote identifier into typed values and words the errors for
 * pieces that cannot be read. Each fallible reader hands its piece to a text parser and passes the
 * result through named_piece, which leaves a success alone and sends a failure to piece_error. The
 * readers index pieces without a bounds check, so a caller must first establish that the position
 * exists.
 */
#include "quotes/identifier_segments.hpp"

#include <string>

#include "foundation/text/readable_text.hpp"
#include "quotes/quote_readers.hpp"
#include "time/date_reach.hpp"

namespace corvane {

namespace {

// The reader's value, or its error naming the piece and what it should be.
template <class T>
Result<T> named_piece(Result<T> read, const IdentifierPieces& pieces, std::size_t position,
                      std::string_view expected) {
    if (read) return read;
    return piece_error(std::move(read).error(), position, pieces[position], expected);
}

}  // namespace

CoreError piece_error(CoreError error, std::size_t position, std::string_view piece, std::string_view expected) {
    // With position 2 and piece XX this gives: piece 2, 'XX', should be a period such as 1Y, 6M,
    // 2W or 10D.
    std::string detail = "piece " + std::to_string(position) + ", '";
    detail += readable_text(piece);
    detail += "', should be ";
    detail += expected;
    return CoreError::with_detail(std::move(error), detail);
}

Result<Currency> read_currency_piece(const IdentifierPieces& pieces, std::size_t position) {
    return named_piece(currency_from_str(pieces[position]), pieces, position, "a currency code such as USD");
}

Result<Period> read_period_piece(const IdentifierPieces& pieces, std::size_t position) {
    constexpr std::string_view expected = "a period such as 1Y, 6M, 2W or 10D";
    const Period period = CORVANE_TRY(named_piece(Period::from_str(pieces[position]), pieces, position, expected));
    // A period that takes every date past the dates a Date holds names no instrument.
    if (moves_some_date(period.length, period.units)) return period;
    // The text parsed as a period here, so the error is built afresh with the year limits and then
    // gets the same piece wording as a parse failure.
    return piece_error(CoreError::invalid_value("period " + period.to_string() +
                                                " takes every date past the dates a Date holds (years " +
                                                std::to_string(Date::min_year) + " to " +
                                                std::to_string(Date::max_year) + ")"),
                       position, pieces[position], expected);
}

Result<Frequency> read_frequency_piece(const IdentifierPieces& pieces, std::size_t position) {
    return named_piece(frequency_from_str(pieces[position]), pieces, position,
                       "a frequency such as Annual, Semiannual or Quarterly");
}

Result<std::pair<Currency, Currency>> read_fx_pair_piece(const IdentifierPieces& pieces, std::size_t position) {
    return named_piece(parse_quote_fx_pair(pieces[position]), pieces, position,
                       "a currency pair, the base and quote codes written together such as GBPUSD");
}

MarketIndex read_market_index_piece(std::string_view piece) { return MarketIndex::from_str(piece); }

QuoteFields new_quote_fields(QuoteKind kind) {
    QuoteFields fields;
    fields.kind = kind;
    return fields;
}

// The message must bring its own trailing colon and space, since nothing is put between it and the
// identifier.
CoreError identifier_error(std::string_view message, std::string_view identifier) {
    std::string text(message);
    text += readable_text(identifier);
    return CoreError::invalid_value(std::move(text));
}

}  // namespace corvane
