/*
 * Tests the building blocks of identifier parsing on their own: splitting text at a separator,
 * reading float literals, and turning single pieces into currency pairs or enum values. Both
 * accepted values and exact refusal texts are checked, because the identifier errors repeat some
 * of these texts.
 */
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <string_view>
#include <vector>

#include "quotes/quote_readers.hpp"
#include "quotes/quote_text.hpp"

namespace corvane {
namespace {

TEST(QuoteText, SplitKeepsEmptyPieces) {
    struct Case {
        const char* text;
        std::vector<std::string> pieces;
    };
    // There is one piece more than there are separators, so empty text gives one empty piece and
    // _OIS__1Y_ with four separators gives five.
    const Case cases[] = {
        {"", {""}},
        {"OIS_USD_SOFR_1Y", {"OIS", "USD", "SOFR", "1Y"}},
        {"_OIS__1Y_", {"", "OIS", "", "1Y", ""}},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(split_identifier(c.text, '_'), c.pieces) << c.text;
        // Into a buffer: every piece counted, only as many written as fit.
        for (std::size_t room : {std::size_t{0}, std::size_t{2}, std::size_t{8}}) {
            std::vector<std::string_view> buffer(room);
            // The count is the full number of pieces even when the buffer is smaller, so a caller
            // can detect overflow by comparing it with the room. Four pieces with room for 2 give
            // 4.
            const std::size_t count = split_identifier_views(c.text, '_', buffer);
            EXPECT_EQ(count, c.pieces.size()) << c.text;
            for (std::size_t i = 0; i < std::min(count, room); ++i) EXPECT_EQ(buffer[i], c.pieces[i]) << c.text;
        }
    }
}

TEST(QuoteText, FloatLiterals) {
    const double inf = std::numeric_limits<double>::infinity();
    struct Case {
        const char* text;
        double value;
    };
    // Overflow gives a signed infinity and underflow gives 0 instead of an error. A zero mantissa
    // stays 0 however large the exponent.
    const Case accepted[] = {
        {"0.045", 0.045}, {"+1", 1.0},      {"-0.01", -0.01}, {"1.", 1.0},     {".5", 0.5},
        {"1e-3", 1e-3},   {"2.5E+2", 250.0}, {"inf", inf},     {"-Infinity", -inf}, {"1e400", inf},
        {"-1e400", -inf}, {"1e-400", 0.0},   {"0.0000e999999999999", 0.0},
    };
    for (const auto& c : accepted) {
        Result<double> r = parse_float_literal(c.text);
        ASSERT_TRUE(r.ok()) << c.text;
        EXPECT_EQ(*r, c.value) << c.text;
    }
    EXPECT_TRUE(std::isnan(*parse_float_literal("NaN")));

    // The whole text must be one literal: no spaces, hex, bare exponent or partial word such as
    // infin.
    const char* refused[] = {"x", ".", "+", "1e", "1e+", " 1", "1 ", "0x10", "1,5", "infin", "--1", "e5"};
    for (const char* text : refused) {
        Result<double> r = parse_float_literal(text);
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().message(), "invalid float literal") << text;
    }
    EXPECT_EQ(parse_float_literal("").error().message(), "cannot parse float from empty string");
}

TEST(QuoteReaders, FxPairs) {
    struct Case {
        const char* piece;
        Currency base;
        Currency quote;
    };
    // The first six characters are two three-letter codes; a seventh is ignored, and equal
    // currencies are allowed.
    const Case accepted[] = {
        {"EURUSD", Currency::EUR, Currency::USD},
        {"EURUSDX", Currency::EUR, Currency::USD},
        {"EUREUR", Currency::EUR, Currency::EUR},
    };
    for (const auto& c : accepted) {
        auto r = parse_quote_fx_pair(c.piece);
        ASSERT_TRUE(r.ok()) << c.piece;
        EXPECT_EQ(r->first, c.base);
        EXPECT_EQ(r->second, c.quote);
    }
    struct Refused {
        const char* piece;
        const char* shown;
    };
    // The last two rows hold a three-byte UTF-8 character. In the final one a cut after six bytes
    // would split it, so the whole pair is refused, not just its second code.
    const Refused refused[] = {
        {"EURUS", "Invalid value error: Invalid FX currency pair: EURUS"},
        {"EURXXX", "Invalid value error: Invalid currency: 'XXX'"},
        {"EU\xE2\x82\xAC", "Invalid value error: Invalid FX currency pair: EU\xE2\x82\xAC"},
        {"EURUS\xE2\x82\xAC", "Invalid value error: Invalid FX currency pair: EURUS\xE2\x82\xAC"},
    };
    for (const auto& c : refused) EXPECT_EQ(parse_quote_fx_pair(c.piece).error().to_string(), c.shown);
}

TEST(QuoteReaders, WordsAreExact) {
    // Words match by exact case, so black is refused where Black would be read.
    EXPECT_EQ(*parse_quote_volatility_type("Normal"), VolatilityType::Normal);
    EXPECT_EQ(parse_quote_volatility_type("black").error().to_string(),
              "Invalid value error: Unknown volatility type: black");
    EXPECT_EQ(*parse_option_strategy("RiskReversal"), OptionStrategy::RiskReversal);
    EXPECT_EQ(parse_option_strategy("straddle").error().to_string(),
              "Invalid value error: Unknown option strategy: straddle");
}

}  // namespace
}  // namespace corvane
