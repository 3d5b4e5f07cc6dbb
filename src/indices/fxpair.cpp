/*
 * Builds pairs from text or from two currencies, writes them as text, and puts two currencies in
 * market order. Parsing ends in the same check as building from currencies, so equal ones are
 * refused on either path. The ordering function stands apart: it returns plain currencies and
 * makes no FxPair.
 */
#include "indices/fxpair.hpp"

#include <algorithm>
#include <array>

#include "foundation/text/debug_text.hpp"
#include "indices/whitespace.hpp"

namespace corvane {

Result<FxPair> FxPair::from_str(std::string_view text) {
    std::string_view trimmed = trim_whitespace(text);
    auto wrong_length = [&] {
        return CoreError::invalid_value("FxPair: expected 6-character ISO pair, got \"" +
                                        std::string(trimmed) + "\"");
    };
    // The size counts bytes, so "USD/BRL" with its 7 is refused. This test must come before
    // trimmed[3] is read.
    if (trimmed.size() != 6) return wrong_length();
    // A multi-byte character across the middle cannot be split into two codes.
    if ((static_cast<unsigned char>(trimmed[3]) & 0xC0) == 0x80) return wrong_length();
    Currency base = CORVANE_TRY(currency_from_str(trimmed.substr(0, 3)));
    Currency quote = CORVANE_TRY(currency_from_str(trimmed.substr(3, 3)));
    return validate(base, quote);
}

Result<FxPair> FxPair::validate(Currency base, Currency quote) {
    if (base == quote) {
        return CoreError::invalid_value("FxPair: base and quote must differ, got " +
                                        std::string(currency_code(base)) + "/" + std::string(currency_code(quote)));
    }
    return FxPair(base, quote);
}

std::string FxPair::to_string() const {
    return std::string(currency_code(base_)) + std::string(currency_code(quote_));
}

std::string FxPair::debug() const {
    return DebugStruct("FxPair")
        .field("base", currency_code(base_))
        .field("quote", currency_code(quote_))
        .finish();
}

std::ostream& operator<<(std::ostream& out, const FxPair& pair) { return out << pair.to_string(); }

std::pair<Currency, Currency> market_quoting_order(Currency first, Currency second) {
    static constexpr std::array<Currency, 7> precedence{Currency::EUR, Currency::GBP, Currency::AUD, Currency::NZD,
                                                        Currency::USD, Currency::CAD, Currency::CHF};
    // The rank is the position in the list; an unlisted currency gets 7, behind every listed one.
    const auto rank = [](Currency currency) {
        return std::find(precedence.begin(), precedence.end(), currency) - precedence.begin();
    };
    // Strictly less, so a tie keeps the given order. For JPY and USD the ranks are 7 and 4, and
    // USD leads.
    if (rank(second) < rank(first)) return {second, first};
    return {first, second};
}

}  // namespace corvane
