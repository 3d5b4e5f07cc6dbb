/*
 * Checks how periods are read from text, added and written back. Parsing a text with several
 * components adds them up, so the parse tests and the Period::add tests meet the same unit
 * conversions and the same 32-bit limit on lengths. Refusals are compared by their full message,
 * which makes the wording part of what these tests hold fixed.
 */
#include "time/period.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <utility>

namespace corvane {
namespace {

TEST(Period, Parse) {
    struct Case {
        const char* text;
        Period expected;
    };
    // Components of different units collapse into the smaller one: 1Y6M is 12 + 6 = 18 months and
    // 1W3D is 7 + 3 = 10 days. A lone component keeps its unit. The lowest length is spelled
    // -2147483647 - 1 because 2147483648, before the minus applies, does not fit a 32-bit int.
    const Case cases[] = {
        {"5Y", {5, TimeUnit::Years}},   {"6M", {6, TimeUnit::Months}},  {"2W", {2, TimeUnit::Weeks}},
        {"1D", {1, TimeUnit::Days}},    {"007D", {7, TimeUnit::Days}},  {"1Y6M", {18, TimeUnit::Months}},
        {"1W3D", {10, TimeUnit::Days}}, {"2Y2Y", {4, TimeUnit::Years}}, {"0Y1D", {1, TimeUnit::Days}},
        {"0M", {0, TimeUnit::Months}},  {"999999999Y", {999999999, TimeUnit::Years}},
        {"2147483647D", {2147483647, TimeUnit::Days}}, {"0000000001Y", {1, TimeUnit::Years}},
        // The text a negative period is written as: a sign, then one component.
        {"-3M", {-3, TimeUnit::Months}}, {"-1Y", {-1, TimeUnit::Years}}, {"-0D", {0, TimeUnit::Days}},
        {"-2147483648W", {-2147483647 - 1, TimeUnit::Weeks}}, {"-007D", {-7, TimeUnit::Days}},
    };
    for (const Case& c : cases) EXPECT_EQ(Period::from_str(c.text).value(), c.expected) << c.text;
    EXPECT_EQ(Period::parse("1Y6M").value().to_string(), "18M");
}

TEST(Period, ParseFailures) {
    struct Case {
        const char* text;
        const char* message;
    };
    // The parentheses show the length text that was read, so they are empty when the text does not
    // open with a usable number. A negative length out of range also reports them empty, while
    // 2147483648Y names its digits. In "1 Y" the space itself is taken as the unit.
    const Case cases[] = {
        {"+1Y", "Period operation error: Invalid period length ()"},
        // A sign is read before one component alone, never inside or before a sum.
        {"-1Y6M", "Period operation error: Invalid period length ()"},
        {"1Y-6M", "Period operation error: Invalid period length ()"},
        {"--1Y", "Period operation error: Invalid period length ()"},
        {"-Y", "Period operation error: Invalid period length ()"},
        {"-1y", "Period operation error: Invalid period length ()"},
        {"-2147483649D", "Period operation error: Invalid period length ()"},
        {" 1Y", "Period operation error: Invalid period length ()"},
        {"Y", "Period operation error: Invalid period length ()"},
        {"1y", "Period operation error: Invalid time unit (y); the units are D, W, M and Y, in capitals (10Y, 6M)"},
        {"1 Y", "Period operation error: Invalid time unit ( ); the units are D, W, M and Y, in capitals (10Y, 6M)"},
        {"99999999999Y", "Period operation error: Invalid period length (99999999999)"},
        {"2147483648Y", "Period operation error: Invalid period length (2147483648)"},
        {"1x", "Period operation error: Invalid time unit (x); the units are D, W, M and Y, in capitals (10Y, 6M)"},
        {"\u00b2Y", "Period operation error: Invalid period length (\u00b2)"},
        {"1Y1D",
         "Period operation error: impossible addition between Period { length: 1, units: Years } and "
         "Period { length: 1, units: Days }"},
        // A number without its unit is refused rather than read as nothing.
        {"12", "Period operation error: Missing time unit after period length (12)"},
        {"1Y6", "Period operation error: Missing time unit after period length (6)"},
        // A blank text is no zero period either.
        {"", "Period operation error: Missing period length and time unit (empty text)"},
        // A unit that cannot be seen is shown escaped.
        {"1\u200f",
         "Period operation error: Invalid time unit (\\u200f); the units are D, W, M and Y, in capitals (10Y, 6M)"},
    };
    for (const Case& c : cases) {
        const Result<Period> r = Period::from_str(c.text);
        // Stops the test here if the text was accepted, because the next line reads the error of a
        // failed Result.
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().to_string(), c.message) << c.text;
    }
}

TEST(Period, Add) {
    const Period y1(1, TimeUnit::Years), d0(0, TimeUnit::Days), m1(1, TimeUnit::Months);
    // Addition is not symmetric for a zero period: zero days plus one year gives the year, but one
    // year plus zero days is refused because years and days do not convert.
    EXPECT_EQ(Period::add(d0, y1).value(), y1);
    EXPECT_FALSE(Period::add(y1, d0).ok());
    EXPECT_EQ(Period::add(m1, y1).value(), Period(13, TimeUnit::Months));
    EXPECT_EQ(Period::add({2, TimeUnit::Weeks}, {3, TimeUnit::Days}).value(), Period(17, TimeUnit::Days));
}

// Sums and the products of weeks and years at and beyond 32 bits: the exact result
// or the length refusal naming it, never a wrapped length.
TEST(Period, AddHoldsLengthsTo32Bits) {
    constexpr std::int32_t max = 2147483647;
    constexpr std::int32_t min = -max - 1;
    // A row either has a sum, with refused left empty, or has std::nullopt and the out-of-range
    // length expected in the message.
    struct Case {
        Period a, b;
        std::optional<Period> sum;
        const char* refused;  // the length the message names
    };
    // The limit applies after conversion. One year plus max - 11 months is 12 + 2147483636 =
    // 2147483648, one too many, while max - 12 months just fits. max / 7 + 1 is 306783379 weeks,
    // or 2147483653 days, so adding zero days to it is already refused. Since the messages name
    // these exact values, the arithmetic behind them must be wider than 32 bits.
    const Case cases[] = {
        {{max - 1, TimeUnit::Days}, {1, TimeUnit::Days}, Period(max, TimeUnit::Days), ""},
        {{max, TimeUnit::Days}, {1, TimeUnit::Days}, std::nullopt, "2147483648"},
        {{min + 1, TimeUnit::Months}, {-1, TimeUnit::Months}, Period(min, TimeUnit::Months), ""},
        {{min, TimeUnit::Months}, {-1, TimeUnit::Months}, std::nullopt, "-2147483649"},
        {{max, TimeUnit::Years}, {max, TimeUnit::Years}, std::nullopt, "4294967294"},
        {{min, TimeUnit::Years}, {min, TimeUnit::Years}, std::nullopt, "-4294967296"},
        {{1, TimeUnit::Years}, {max - 12, TimeUnit::Months}, Period(max, TimeUnit::Months), ""},
        {{1, TimeUnit::Years}, {max - 11, TimeUnit::Months}, std::nullopt, "2147483648"},
        {{-1, TimeUnit::Months}, {min / 12, TimeUnit::Years}, Period(-1 + 12 * (min / 12), TimeUnit::Months), ""},
        {{1, TimeUnit::Months}, {max / 12 + 1, TimeUnit::Years}, std::nullopt, "2147483653"},
        {{1, TimeUnit::Days}, {max / 7 + 1, TimeUnit::Weeks}, std::nullopt, "2147483654"},
        {{max / 7 + 1, TimeUnit::Weeks}, {0, TimeUnit::Days}, std::nullopt, "2147483653"},
        {{min / 7 - 1, TimeUnit::Weeks}, {1, TimeUnit::Days}, std::nullopt, "-2147483652"},
    };
    for (const Case& c : cases) {
        const Result<Period> sum = Period::add(c.a, c.b);
        const std::string label = c.a.to_string() + " + " + c.b.to_string();
        if (c.sum) {
            EXPECT_EQ(sum.value(), *c.sum) << label;
        } else {
            ASSERT_FALSE(sum.ok()) << label;
            EXPECT_EQ(sum.error().to_string(),
                      std::string("Period operation error: Invalid period length (") + c.refused + ")")
                << label;
        }
    }
}

// Texts whose parts each parse but whose sum leaves 32 bits.
TEST(Period, ParsedSumsHoldLengthsTo32Bits) {
    // Each text is paired with the length its refusal names; a null pointer marks a text that must
    // be accepted. 178956971Y is fine as years, but adding 1M forces months: 178956971 * 12 + 1 =
    // 2147483653.
    const std::pair<const char*, const char*> refused[] = {
        {"1Y2147483647M", "2147483659"}, {"1Y2147483636M", "2147483648"}, {"2147483647Y1Y", "2147483648"},
        {"178956971Y", nullptr}, {"178956971Y1M", "2147483653"}, {"306783379W1D", "2147483654"},
        {"1D306783379W", "2147483654"}, {"2147483647D1D", "2147483648"},
    };
    for (const auto& [text, length] : refused) {
        const Result<Period> r = Period::from_str(text);
        // This check has to come before the message is built, since adding a null const char* to a
        // std::string is undefined.
        if (length == nullptr) {
            EXPECT_TRUE(r.ok()) << text;  // one component: its unit is kept, in range
            continue;
        }
        ASSERT_FALSE(r.ok()) << text;
        EXPECT_EQ(r.error().to_string(), std::string("Period operation error: Invalid period length (") + length + ")")
            << text;
    }
    // The largest sums that still fit: 12 + 2147483635 months, and 306783378 * 7 + 1 days, both
    // equal to 2147483647.
    EXPECT_EQ(Period::from_str("1Y2147483635M").value(), Period(2147483647, TimeUnit::Months));
    EXPECT_EQ(Period::from_str("306783378W1D").value(), Period(2147483647, TimeUnit::Days));
}

TEST(Period, TextRoundTrip) {
    // Includes negative lengths and both 32-bit extremes, so whatever to_string writes for them
    // must be accepted by from_str.
    for (const Period p : {Period(6, TimeUnit::Months), Period(10, TimeUnit::Years), Period(0, TimeUnit::Days),
                           Period(3, TimeUnit::Weeks), Period(-3, TimeUnit::Days), Period(-1, TimeUnit::Years),
                           Period(-2147483647 - 1, TimeUnit::Months), Period(2147483647, TimeUnit::Weeks)})
        EXPECT_EQ(Period::from_str(p.to_string()).value(), p) << p.to_string();
    // Pins the written form itself, which the round trip alone would not: it passes for any text
    // that reads back to the same period.
    EXPECT_EQ(Period(-3, TimeUnit::Days).to_string(), "-3D");
}

TEST(Period, RefusedTextIsQuotedCut) {
    const std::string digits(1'000'000, '9');
    const Result<Period> r = Period::from_str(digits + "Y");
    ASSERT_FALSE(r.ok());
    // The message quotes the first 400 digits and then the full length. The count is 1000000, not
    // 1000001, because the unit letter is not part of the quoted number.
    EXPECT_EQ(r.error().to_string(), "Period operation error: Invalid period length (" + std::string(400, '9') +
                                         "... (1000000 characters))");
}

}  // namespace
}  // namespace corvane
