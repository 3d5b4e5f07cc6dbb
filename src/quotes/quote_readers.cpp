/*
 * Reads single identifier pieces into typed values for the parsers of the different quote kinds.
 * Fixed words are compared exactly, letter case included, and an unknown one is an error that
 * repeats the piece. Numbers go through parse_float_literal, whose bare reason is wrapped here
 * with the identifier it came from.
 */
#include "quotes/quote_readers.hpp"

#include <string>

#include "quotes/quote_text.hpp"

namespace corvane {

Result<Strike> parse_strike_field(std::string_view identifier, std::string_view kind_piece,
                                  std::string_view value_piece) {
    const bool atm = kind_piece == "ATM";
    if (!atm && kind_piece != "Absolute" && kind_piece != "Relative") {
        return CoreError::invalid_value("Unknown strike type: " + std::string(kind_piece));
    }
    // Only ATM may go without a value; an empty piece after "Absolute" or "Relative" goes on to
    // the number reader and fails there.
    if (atm && value_piece.empty()) return Strike::atm();
    Result<double> value = parse_float_literal(value_piece);
    if (!value) {
        return CoreError::invalid_value("Bad strike in " + std::string(identifier) + ": " +
                                        value.error().message());
    }
    // Reached only when the ATM value is a readable number: "0.5" is refused here, while "abc" has
    // already failed as a bad strike.
    if (atm) {
        return CoreError::invalid_value("ATM strike in " + std::string(identifier) +
                                        " must not have a strike value");
    }
    return kind_piece == "Absolute" ? Strike::absolute(*value) : Strike::relative(*value);
}

namespace {

// Continuation bytes have the top bits 10, which the mask 0xC0 isolates: 0xA9 gives 0x80, while
// the ASCII letter 'U' (0x55) gives 0x40.
bool is_utf8_continuation(char c) { return (static_cast<unsigned char>(c) & 0xC0) == 0x80; }

}  // namespace

// The length test comes first so that piece[3] exists when it is read. Byte 6 is looked at only
// when present, since there the second code ends: "EURUSD" has no such byte, and "EURUSDX" passes
// with its last letter ignored.
Result<std::pair<Currency, Currency>> parse_quote_fx_pair(std::string_view piece) {
    // A cut inside a multi-byte character cannot give two currency codes.
    if (piece.size() < 6 || is_utf8_continuation(piece[3]) ||
        (piece.size() > 6 && is_utf8_continuation(piece[6]))) {
        return CoreError::invalid_value("Invalid FX currency pair: " + std::string(piece));
    }
    const Currency base = CORVANE_TRY(currency_from_str(piece.substr(0, 3)));
    const Currency quote = CORVANE_TRY(currency_from_str(piece.substr(3, 3)));
    return std::pair{base, quote};
}

Result<VolatilityType> parse_quote_volatility_type(std::string_view piece) {
    if (piece == "Black") return VolatilityType::Black;
    if (piece == "Normal") return VolatilityType::Normal;
    return CoreError::invalid_value("Unknown volatility type: " + std::string(piece));
}

Result<OptionStrategy> parse_option_strategy(std::string_view piece) {
    if (piece == "Straddle") return OptionStrategy::Straddle;
    if (piece == "Strangle") return OptionStrategy::Strangle;
    if (piece == "RiskReversal") return OptionStrategy::RiskReversal;
    if (piece == "Butterfly") return OptionStrategy::Butterfly;
    return CoreError::invalid_value("Unknown option strategy: " + std::string(piece));
}

}  // namespace corvane
