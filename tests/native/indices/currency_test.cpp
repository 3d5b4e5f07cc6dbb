// Currencies and FX pairs: the reference table, text forms and parse errors.
#include <gtest/gtest.h>

#include <string>

#include "indices/currency.hpp"
#include "indices/fxpair.hpp"

namespace corvane {
namespace {

// One currency with the values expected from the separate look-up functions.
struct CurrencyRow {
    Currency currency;
    const char* code;
    const char* name;
    const char* symbol;
    int minor_digits;
    int numeric_code;
};

TEST(Currency, ReferenceTable) {
    // The rows must stand in the order of the enum, because the loop compares each enum value with
    // its row number. Codes tell the rows apart, but other columns repeat: CNY and CNH share the
    // numeric code 156, and USD, CLP and COP share the "$" symbol. Numeric codes are plain
    // integers, so the leading zero of 036 for AUD is gone.
    const CurrencyRow rows[] = {
        {Currency::USD, "USD", "US Dollar", "$", 2, 840},
        {Currency::EUR, "EUR", "Euro", "\u20AC", 2, 978},
        {Currency::JPY, "JPY", "Japanese Yen", "\u00A5", 0, 392},
        {Currency::ZAR, "ZAR", "South African Rand", "R", 2, 710},
        {Currency::CLP, "CLP", "Chilean Peso", "$", 0, 152},
        {Currency::CLF, "CLF", "Chilean Unidad de Fomento", "UF", 4, 990},
        {Currency::CHF, "CHF", "Swiss Franc", "Fr", 2, 756},
        {Currency::BRL, "BRL", "Brazilian Real", "R$", 2, 986},
        {Currency::COP, "COP", "Colombian Peso", "$", 2, 170},
        {Currency::MXN, "MXN", "Mexican Peso", "Mex$", 2, 484},
        {Currency::AUD, "AUD", "Australian Dollar", "A$", 2, 36},
        {Currency::CAD, "CAD", "Canadian Dollar", "Can$", 2, 124},
        {Currency::CNY, "CNY", "Chinese Yuan", "\u00A5", 2, 156},
        {Currency::GBP, "GBP", "British Pound", "\u00A3", 2, 826},
        {Currency::NZD, "NZD", "New Zealand Dollar", "NZ$", 2, 554},
        {Currency::NOK, "NOK", "Norwegian Krone", "kr", 2, 578},
        {Currency::SEK, "SEK", "Swedish Krona", "kr", 2, 752},
        {Currency::PEN, "PEN", "Peruvian Sol", "S/.", 2, 604},
        {Currency::CNH, "CNH", "Chinese Yuan (offshore)", "\u00A5", 2, 156},
        {Currency::INR, "INR", "Indian Rupee", "\u20B9", 2, 356},
        {Currency::TWD, "TWD", "New Taiwan Dollar", "NT$", 2, 901},
        {Currency::HKD, "HKD", "Hong Kong Dollar", "HK$", 2, 344},
        {Currency::KRW, "KRW", "South Korean Won", "\u20A9", 0, 410},
        {Currency::DKK, "DKK", "Danish Krone", "kr", 2, 208},
        {Currency::IDR, "IDR", "Indonesian Rupiah", "Rp", 2, 360},
    };
    // A currency added to the enum and its count without a row here stops the test at this line,
    // before the loop.
    ASSERT_EQ(std::size(rows), static_cast<std::size_t>(currency_count));
    for (std::size_t i = 0; i < std::size(rows); ++i) {
        const CurrencyRow& row = rows[i];
        // Moving an enumerator changes its number and fails here, even if the look-ups still agree
        // with each other.
        EXPECT_EQ(static_cast<std::size_t>(row.currency), i) << row.code;
        EXPECT_EQ(currency_code(row.currency), row.code);
        EXPECT_EQ(currency_name(row.currency), row.name);
        EXPECT_EQ(currency_symbol(row.currency), row.symbol);
        EXPECT_EQ(currency_minor_digits(row.currency), row.minor_digits) << row.code;
        EXPECT_EQ(currency_numeric_code(row.currency), row.numeric_code) << row.code;
        EXPECT_EQ(to_string(row.currency), row.code);
        // Parsing the code must lead back to the same enumerator, which closes the round trip
        // begun by to_string.
        EXPECT_EQ(currency_from_str(row.code).value(), row.currency);
    }
}

TEST(Currency, ParseTrimsAndRefuses) {
    EXPECT_EQ(currency_from_str(" EUR ").value(), Currency::EUR);
    // These blanks take two and three bytes in UTF-8, so trimming has to recognise whole
    // characters and not single bytes.
    EXPECT_EQ(currency_from_str("\u00A0\tEUR\u3000").value(), Currency::EUR);  // Unicode blanks
    EXPECT_EQ(currency_from_str("EUR\t").value(), Currency::EUR);  // a blank at one end only
    // Matching is case-sensitive, and the message quotes the text after trimming: " XXX " is
    // reported as 'XXX'. Empty input is refused like an unknown code, not given a default.
    struct {
        const char* text;
        const char* message;
    } cases[] = {{"EURO", "Invalid value error: Invalid currency: 'EURO'"},
                 {"eur", "Invalid value error: Invalid currency: 'eur'"},
                 {" XXX ", "Invalid value error: Invalid currency: 'XXX'"},
                 {"", "Invalid value error: Invalid currency: ''"}};
    for (const auto& c : cases) EXPECT_EQ(currency_from_str(c.text).error().to_string(), c.message);
}

TEST(FxPair, ParseAndPrint) {
    // Blanks around the pair are dropped, so the three spellings give the same pair and print
    // without them.
    for (const char* text : {"EURUSD", "  EURUSD ", "EURUSD\n"}) {
        const FxPair pair = FxPair::from_str(text).value();
        EXPECT_EQ(pair.base(), Currency::EUR);
        EXPECT_EQ(pair.quote(), Currency::USD);
        EXPECT_EQ(pair.to_string(), "EURUSD");
    }
    EXPECT_EQ(FxPair::from_str("USDBRL")->debug(), "FxPair { base: USD, quote: BRL }");
    // Building from two currencies and parsing their joined codes must agree, as both are ways to
    // the same pair.
    EXPECT_EQ(FxPair::validate(Currency::USD, Currency::BRL).value(), FxPair::from_str("USDBRL").value());
}

// The trimmed text must first be six bytes long, then each half must be a known currency, and the
// two must differ. So "USDUSD" gets past the length and the codes and fails on the last rule,
// while "EURXXX" is reported by the currency parser in its own words.
TEST(FxPair, Errors) {
    struct {
        const char* text;
        const char* message;
    } cases[] = {
        {"EUR/USD", "Invalid value error: FxPair: expected 6-character ISO pair, got \"EUR/USD\""},
        {" EURUS ", "Invalid value error: FxPair: expected 6-character ISO pair, got \"EURUS\""},
        {"EURXXX", "Invalid value error: Invalid currency: 'XXX'"},
        {"eurUSD", "Invalid value error: Invalid currency: 'eur'"},
        {"USDUSD", "Invalid value error: FxPair: base and quote must differ, got USD/USD"},
        // Six bytes whose middle falls inside a two-byte character.
        {"AB\u00E9CD", "Invalid value error: FxPair: expected 6-character ISO pair, got \"AB\u00E9CD\""},
    };
    for (const auto& c : cases) EXPECT_EQ(FxPair::from_str(c.text).error().to_string(), c.message) << c.text;
    // The rule that the sides differ also holds when no text is parsed, with the same wording.
    EXPECT_EQ(FxPair::validate(Currency::JPY, Currency::JPY).error().to_string(),
              "Invalid value error: FxPair: base and quote must differ, got JPY/JPY");
}

// The pair as the market quotes it, whichever currency is given first.
TEST(FxPair, MarketQuotingOrder) {
    using C = Currency;
    // Each row gives two currencies in the order passed in, then the base and quote expected back.
    // USD and JPY appear in both orders and must give USD as base each time.
    const struct {
        C first, second, base, quote;
    } cases[] = {
        {C::USD, C::EUR, C::EUR, C::USD}, {C::JPY, C::USD, C::USD, C::JPY}, {C::USD, C::JPY, C::USD, C::JPY},
        {C::CHF, C::GBP, C::GBP, C::CHF}, {C::NZD, C::AUD, C::AUD, C::NZD}, {C::CAD, C::USD, C::USD, C::CAD},
        {C::CLP, C::USD, C::USD, C::CLP}, {C::JPY, C::CHF, C::CHF, C::JPY}, {C::CLF, C::CLP, C::CLF, C::CLP},
        {C::SEK, C::NOK, C::SEK, C::NOK},
    };
    for (const auto& c : cases) {
        const auto [base, quote] = market_quoting_order(c.first, c.second);
        // Comparing the codes makes a failure print readable letters, and the streamed pair shows
        // which input it came from.
        EXPECT_EQ(currency_code(base), currency_code(c.base)) << currency_code(c.first) << currency_code(c.second);
        EXPECT_EQ(currency_code(quote), currency_code(c.quote)) << currency_code(c.first) << currency_code(c.second);
    }
}

}  // namespace
}  // namespace corvane
