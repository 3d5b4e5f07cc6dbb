/*
 * Answers the currency look-ups from one constant table indexed by the enumerator's number, and
 * parses codes by searching that same table. The row order must therefore follow the enum: the
 * accessors go from number to row, the parser from row back to number. The strict parser only
 * tests for outer white space and then hands over to the trimming one, so both know the same
 * codes.
 */
#include "indices/currency.hpp"

#include <array>

#include "foundation/text/readable_text.hpp"
#include "indices/whitespace.hpp"

namespace corvane {
namespace {

// The views point at string literals, so what the accessors return stays valid for the whole run.
struct CurrencyData {
    std::string_view code;
    std::string_view name;
    std::string_view symbol;
    std::uint8_t minor_digits;
    std::uint16_t numeric_code;
};

// In enumerator order.
constexpr std::array<CurrencyData, currency_count> currency_table{{
    {"USD", "US Dollar", "$", 2, 840},
    {"EUR", "Euro", "\u20AC", 2, 978},
    {"JPY", "Japanese Yen", "\u00A5", 0, 392},
    {"ZAR", "South African Rand", "R", 2, 710},
    {"CLP", "Chilean Peso", "$", 0, 152},
    {"CLF", "Chilean Unidad de Fomento", "UF", 4, 990},
    {"CHF", "Swiss Franc", "Fr", 2, 756},
    {"BRL", "Brazilian Real", "R$", 2, 986},
    {"COP", "Colombian Peso", "$", 2, 170},
    {"MXN", "Mexican Peso", "Mex$", 2, 484},
    {"AUD", "Australian Dollar", "A$", 2, 36},
    {"CAD", "Canadian Dollar", "Can$", 2, 124},
    {"CNY", "Chinese Yuan", "\u00A5", 2, 156},
    {"GBP", "British Pound", "\u00A3", 2, 826},
    {"NZD", "New Zealand Dollar", "NZ$", 2, 554},
    {"NOK", "Norwegian Krone", "kr", 2, 578},
    {"SEK", "Swedish Krona", "kr", 2, 752},
    {"PEN", "Peruvian Sol", "S/.", 2, 604},
    {"CNH", "Chinese Yuan (offshore)", "\u00A5", 2, 156},
    {"INR", "Indian Rupee", "\u20B9", 2, 356},
    {"TWD", "New Taiwan Dollar", "NT$", 2, 901},
    {"HKD", "Hong Kong Dollar", "HK$", 2, 344},
    {"KRW", "South Korean Won", "\u20A9", 0, 410},
    {"DKK", "Danish Krone", "kr", 2, 208},
    {"IDR", "Indonesian Rupiah", "Rp", 2, 360},
}};

// There is no range check: the value must be a declared enumerator, as a number from 25 up would
// index past the table.
const CurrencyData& data(Currency currency) {
    return currency_table[static_cast<std::size_t>(currency)];
}

}  // namespace

std::string_view currency_code(Currency currency) { return data(currency).code; }
std::string_view currency_name(Currency currency) { return data(currency).name; }
std::string_view currency_symbol(Currency currency) { return data(currency).symbol; }
std::uint8_t currency_minor_digits(Currency currency) { return data(currency).minor_digits; }
std::uint16_t currency_numeric_code(Currency currency) { return data(currency).numeric_code; }

Result<Currency> currency_from_str(std::string_view text) {
    std::string_view trimmed = trim_whitespace(text);
    // The comparison is exact, so "usd" is refused. The index found is the enumerator's number:
    // "JPY" matches at 2, which is Currency::JPY.
    for (std::size_t i = 0; i < currency_table.size(); ++i) {
        if (currency_table[i].code == trimmed) return static_cast<Currency>(i);
    }
    return CoreError::invalid_value("Invalid currency: '" + readable_text(trimmed) + "'");
}

Result<Currency> currency_from_code(std::string_view text) {
    // Equal sizes mean that trimming removed nothing. " USD " has 5 bytes and trims to 3, so it is
    // refused, with the untrimmed text quoted.
    if (trim_whitespace(text).size() == text.size()) return currency_from_str(text);
    return CoreError::invalid_value("Invalid currency: '" + readable_text(text) +
                                    "' (a currency is its code, without white space)");
}

std::string to_string(Currency currency) { return std::string(currency_code(currency)); }

std::ostream& operator<<(std::ostream& out, Currency currency) {
    return out << currency_code(currency);
}

}  // namespace corvane
