// The Currency class: the enumeration protocol over the 25 currencies, plus the
// getters of the native currency table (code, name, symbol, precision,
// numeric_code). The variant number is the native value.
#pragma once

#include <array>
#include <string_view>

#include "enums/enum_class.hpp"
#include "indices/currency.hpp"

namespace corvane::py {

extern PyGetSetDef currency_getset[];

struct CurrencyTraits {
    static constexpr const char* name = "Currency";
    static constexpr const char* qualified_name = "corvane.Currency";
    static constexpr const char* doc = "ISO currency.";
    static constexpr const char* parse_doc =
        "parse(s)\n--\n\nParses a currency from its alphabetic code (e.g. `\"USD\"`).";
    static constexpr std::array<std::string_view, 25> variants = {
        "USD", "EUR", "JPY", "ZAR", "CLP", "CLF", "CHF", "BRL", "COP", "MXN", "AUD", "CAD", "CNY",
        "GBP", "NZD", "NOK", "SEK", "PEN", "CNH", "INR", "TWD", "HKD", "KRW", "DKK", "IDR"};
    static constexpr const char* refusal = "invalid currency: expected a currency enum or string, got ";
    static constexpr std::array<Currency, 25> natives = {
        Currency::USD, Currency::EUR, Currency::JPY, Currency::ZAR, Currency::CLP, Currency::CLF, Currency::CHF,
        Currency::BRL, Currency::COP, Currency::MXN, Currency::AUD, Currency::CAD, Currency::CNY, Currency::GBP,
        Currency::NZD, Currency::NOK, Currency::SEK, Currency::PEN, Currency::CNH, Currency::INR, Currency::TWD,
        Currency::HKD, Currency::KRW, Currency::DKK, Currency::IDR};
    static constexpr PyGetSetDef* getset = currency_getset;
};

using CurrencyClass = EnumClass<CurrencyTraits>;

// The currency argument converter: a Currency object or a code in any letter case.
inline Currency currency_from_py(PyObject* value) { return CurrencyClass::native_from_py(value); }

}  // namespace corvane::py
