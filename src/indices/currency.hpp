// Currency: the closed list of currencies the system prices in, with their
// reference data (ISO code, name, symbol, minor digits, ISO numeric code). The
// enumerator order is the variant number other records and conventions rely on.
#pragma once

#include <cstdint>
#include <ostream>
#include <string>
#include <string_view>

#include "foundation/errors/result.hpp"

namespace corvane {

enum class Currency : std::uint8_t {
    USD,
    EUR,
    JPY,
    ZAR,
    CLP,
    CLF,
    CHF,
    BRL,
    COP,
    MXN,
    AUD,
    CAD,
    CNY,
    GBP,
    NZD,
    NOK,
    SEK,
    PEN,
    CNH,
    INR,
    TWD,
    HKD,
    KRW,
    DKK,
    IDR,
};

inline constexpr int currency_count = 25;

// Reference data, one constant-time look-up each. The code is the only unique key:
// CNY and CNH share a numeric code, several currencies share a symbol.
std::string_view currency_code(Currency currency);
std::string_view currency_name(Currency currency);
std::string_view currency_symbol(Currency currency);  // UTF-8
std::uint8_t currency_minor_digits(Currency currency);
std::uint16_t currency_numeric_code(Currency currency);

// Trims white space at both ends, then requires one of the upper-case codes.
// Fails with InvalidValue "Invalid currency: '<trimmed text>'".
Result<Currency> currency_from_str(std::string_view text);
// One of the codes exactly, as the record readers take a currency: a text with white
// space around its code is refused, InvalidValue "Invalid currency: ' USD ' (a
// currency is its code, without white space)".
Result<Currency> currency_from_code(std::string_view text);

// The code.
std::string to_string(Currency currency);
std::ostream& operator<<(std::ostream& out, Currency currency);

}  // namespace corvane
