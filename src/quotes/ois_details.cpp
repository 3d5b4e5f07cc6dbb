/*
 * Works out the swap conventions of an OIS quote in layers: the record's own defaults, then
 * settlement and payment lag days chosen by the index, then the identifier's optional pieces.
 * Quote::ois_details takes the separator from the identifier itself, splits the text and hands the
 * pieces to ois_details_of_pieces, which skips the four fixed ones and passes the rest to
 * parse_ois_optional_fields. From there each non-empty piece goes to apply_piece, whose switch
 * ties a position to one field and its reader. The first piece that fails ends the parse.
 */
#include "quotes/ois_details.hpp"

#include <charconv>
#include <limits>
#include <string>
#include <vector>

#include "quotes/quote.hpp"
#include "quotes/quote_text.hpp"

namespace corvane {

namespace {

// Equals the highest case in apply_piece and is spelled out in the error text of
// parse_ois_optional_fields, so the three must change together.
constexpr std::size_t max_optional_fields = 23;

// Empty text counts as no number, which makes both number readers reject a lone sign once they
// have stripped it.
bool all_digits(std::string_view text) {
    if (text.empty()) return false;
    for (const char c : text) {
        if (c < '0' || c > '9') return false;
    }
    return true;
}

// Signed 32-bit decimal with an optional sign; only values >= 0 are accepted
// ("-0" reads as 0).
std::optional<std::int32_t> read_day_count(std::string_view text) {
    bool negative = false;
    if (!text.empty() && (text.front() == '+' || text.front() == '-')) {
        negative = text.front() == '-';
        text.remove_prefix(1);
    }
    if (!all_digits(text)) return std::nullopt;
    std::int64_t magnitude = 0;
    for (const char c : text) {
        magnitude = magnitude * 10 + (c - '0');
        // Checked after every digit, so the magnitude is at most 2147483648 before the next
        // multiplication and a long run of digits cannot overflow 64 bits.
        if (magnitude > std::numeric_limits<std::int32_t>::max() + std::int64_t{1}) return std::nullopt;
    }
    const std::int64_t value = negative ? -magnitude : magnitude;
    // The loop lets 2147483648 through, one above the largest 32-bit value; this test turns it
    // away, along with negatives such as -5.
    if (value < 0 || value > std::numeric_limits<std::int32_t>::max()) return std::nullopt;
    return static_cast<std::int32_t>(value);
}

// Unsigned 64-bit decimal with an optional "+".
std::optional<std::uint64_t> read_unsigned(std::string_view text) {
    // from_chars does not accept a leading plus, so it is removed first. A minus stays and fails
    // the digit test.
    if (!text.empty() && text.front() == '+') text.remove_prefix(1);
    if (!all_digits(text)) return std::nullopt;
    std::uint64_t value = 0;
    const auto [end, status] = std::from_chars(text.data(), text.data() + text.size(), value);
    // All characters are digits by now, so what remains to catch is a value too large for 64 bits.
    if (status != std::errc() || end != text.data() + text.size()) return std::nullopt;
    return value;
}

std::optional<bool> read_flag(std::string_view text) {
    if (text == "true") return true;
    if (text == "false") return false;
    return std::nullopt;
}

Result<OisPillar> read_pillar(std::size_t position, std::string_view piece) {
    if (piece == "MaturityDate") return OisPillar::maturity_date();
    if (piece == "LastRelevantDate") return OisPillar::last_relevant_date();
    constexpr std::string_view open = "CustomDate(";
    // The opening text has 11 characters, so a piece needs at least 12, which keeps the length
    // computed below from wrapping under zero. A 21-character piece leaves 21 - 11 - 1 = 9
    // characters for the date.
    if (piece.size() >= open.size() + 1 && piece.starts_with(open) && piece.ends_with(')')) {
        // A malformed date returns the date parser's own error, not the numbered field error used
        // for an unknown pillar word.
        const Date date = CORVANE_TRY(Date::parse(piece.substr(open.size(), piece.size() - open.size() - 1)));
        return OisPillar::custom_date(date);
    }
    return ois_optional_field_error(position, piece);
}

// Reads piece `position` (0-based) into its field of `details`.
Result<void> apply_piece(OisQuoteDetails& details, std::size_t position, std::string_view piece) {
    const auto field_error = [&] { return ois_optional_field_error(position, piece); };
    // Writes the field only after a successful read, so a bad piece leaves the previous value in
    // place.
    const auto set_day_count = [&](std::int32_t& field) -> Result<void> {
        const std::optional<std::int32_t> days = read_day_count(piece);
        if (!days) return field_error();
        field = *days;
        return {};
    };
    const auto set_flag = [&](bool& field) -> Result<void> {
        const std::optional<bool> flag = read_flag(piece);
        if (!flag) return field_error();
        field = *flag;
        return {};
    };
    // Cases count from 1, matching the numbers in error messages, while position counts from 0.
    // The order of the cases has no effect: 19 stands beside 3 and 4 because it shares their
    // reader.
    switch (position + 1) {
        case 1: details.fixed_leg_frequency = CORVANE_TRY(frequency_from_str(piece)); break;
        case 2: details.overnight_leg_frequency = CORVANE_TRY(frequency_from_str(piece)); break;
        case 3: return set_day_count(details.settlement_days);
        case 4: return set_day_count(details.payment_lag_days);
        case 19: return set_day_count(details.lookback_days);
        case 5: details.day_counter = CORVANE_TRY(day_counter_from_str(piece)); break;
        case 6: details.settlement_calendar = CORVANE_TRY(Calendar::from_str(piece)); break;
        case 7: details.fixed_leg_calendar = CORVANE_TRY(Calendar::from_str(piece)); break;
        case 8: details.overnight_leg_calendar = CORVANE_TRY(Calendar::from_str(piece)); break;
        case 9: details.payment_calendar = CORVANE_TRY(Calendar::from_str(piece)); break;
        case 10: details.accrual_convention = CORVANE_TRY(business_day_convention_from_str(piece)); break;
        case 11: details.termination_convention = CORVANE_TRY(business_day_convention_from_str(piece)); break;
        case 12: details.payment_convention = CORVANE_TRY(business_day_convention_from_str(piece)); break;
        case 13: details.rule = CORVANE_TRY(date_generation_rule_from_str(piece)); break;
        // end_of_month is an optional, which set_flag cannot bind to, so the flag is read into a
        // plain bool first. Storing it even when false matters, because an empty value means
        // something else.
        case 14: {
            bool flag = false;
            CORVANE_TRY(set_flag(flag));
            details.end_of_month = flag;
            break;
        }
        case 15: details.forward_start = CORVANE_TRY(Period::from_str(piece)); break;
        case 16: details.first_date = CORVANE_TRY(Date::parse(piece)); break;
        case 17: details.next_to_last_date = CORVANE_TRY(Date::parse(piece)); break;
        case 18:
            if (piece == "Simple") details.averaging = OvernightAveraging::Simple;
            else if (piece == "Compound") details.averaging = OvernightAveraging::Compound;
            else return field_error();
            break;
        case 20: {
            const std::optional<std::uint64_t> days = read_unsigned(piece);
            if (!days) return field_error();
            details.lockout_days = *days;
            break;
        }
        case 21: return set_flag(details.observation_shift);
        case 22: return set_flag(details.compound_spread);
        case 23: details.pillar = CORVANE_TRY(read_pillar(position, piece)); break;
        // Out of reach through parse_ois_optional_fields, which rejects a longer list before
        // applying anything.
        default: CORVANE_ASSERT(false, "OIS optional field position out of range");
    }
    return {};
}

// The character after the leading word "OIS"; '_' when there is none.
std::string_view separator_after_ois(std::string_view identifier) {
    constexpr std::string_view word = "OIS";
    if (!identifier.starts_with(word) || identifier.size() == word.size()) return "_";
    // Plain char may be signed, and bytes from 0x80 up would then be negative and fail the
    // comparisons below.
    const unsigned char lead = static_cast<unsigned char>(identifier[word.size()]);
    std::size_t length = 1;
    // The lead byte of a UTF-8 character tells its length, so a multi-byte separator is taken
    // whole; an underscore takes the one-byte default.
    if (lead >= 0xF0) length = 4;
    else if (lead >= 0xE0) length = 3;
    else if (lead >= 0xC0) length = 2;
    return identifier.substr(word.size(), length);
}

}  // namespace

CoreError ois_optional_field_error(std::size_t position, std::string_view piece) {
    return CoreError::invalid_value("Invalid OIS optional field " + std::to_string(position + 1) + ": " +
                                    std::string(piece));
}

Result<OisQuoteDetails> parse_ois_optional_fields(OisQuoteDetails defaults, std::span<const std::string_view> pieces) {
    if (pieces.size() > max_optional_fields) {
        return CoreError::invalid_value("OIS identifier has more than 23 optional fields");
    }
    for (std::size_t position = 0; position < pieces.size(); ++position) {
        // Skipping still advances the position, so empty pieces hold the places of later ones: two
        // empty pieces followed by 1 set settlement_days, field 3, and leave both frequencies
        // alone.
        if (pieces[position].empty()) continue;
        CORVANE_TRY(apply_piece(defaults, position, pieces[position]));
    }
    return defaults;
}

Result<OisQuoteDetails> ois_details_of_pieces(const QuoteFields& fields, std::span<const std::string_view> pieces) {
    if (fields.kind != QuoteKind::OIS) return CoreError::invalid_value("Not an OIS quote");
    // The index picks the defaults below, so there is nothing to start from without it.
    if (!fields.market_index) return CoreError::value_not_set("OIS index");

    OisQuoteDetails defaults;
    const MarketIndex::Tag index = fields.market_index->tag();
    // SOFR, for example, starts with 2 settlement days and a payment lag of 2, SONIA with 0 and 0,
    // CORRA with 1 and 0. Optional fields 3 and 4 can still replace these.
    defaults.settlement_days = index == MarketIndex::Tag::SONIA ? 0 : index == MarketIndex::Tag::CORRA ? 1 : 2;
    defaults.payment_lag_days =
        index == MarketIndex::Tag::SOFR || index == MarketIndex::Tag::SOFRCompounded ? 2 : 0;
    // Optional pieces start at index 4. OIS_USD_SOFR_1Y has four pieces and yields the defaults
    // alone; a fifth piece becomes optional field 1. The size test also keeps subspan from
    // starting past the end of a shorter list.
    return parse_ois_optional_fields(std::move(defaults), pieces.size() >= 5 ? pieces.subspan(4) : pieces.subspan(0, 0));
}

Result<OisQuoteDetails> Quote::ois_details(const QuoteFields& fields) {
    // ois_details_of_pieces repeats both checks because it can be called directly; here they come
    // before the split, so another kind of quote is never searched for an OIS separator.
    if (fields.kind != QuoteKind::OIS) return CoreError::invalid_value("Not an OIS quote");
    if (!fields.market_index) return CoreError::value_not_set("OIS index");
    // The pieces are views into fields.identifier, which therefore has to stay unchanged until the
    // call below returns.
    const std::vector<std::string_view> pieces =
        split_identifier_views(fields.identifier, separator_after_ois(fields.identifier));
    return ois_details_of_pieces(fields, pieces);
}

}  // namespace corvane
