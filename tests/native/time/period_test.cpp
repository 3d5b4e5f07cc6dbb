#include "time/period.hpp"

#include <gtest/gtest.h>

#include <string>

namespace corvane {
namespace {

TEST(Period, Parse) {
    struct Case {
        const char* text;
        Period expected;
    };
    const Case cases[] = {
        {"5Y", {5, TimeUnit::Years}},   {"6M", {6, TimeUnit::Months}},  {"2W", {2, TimeUnit::Weeks}},
        {"1D", {1, TimeUnit::Days}},    {"007D", {7, TimeUnit::Days}},  {"1Y6M", {18, TimeUnit::Months}},
        {"1W3D", {10, TimeUnit::Days}}, {"2Y2Y", {4, TimeUnit::Years}}, {"0Y1D", {1, TimeUnit::Days}},
        {"", {0, TimeUnit::Days}},      {"0M", {0, TimeUnit::Months}}, {"999999999Y", {999999999, TimeUnit::Years}},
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
        {"1y", "Period operation error: Invalid time unit (y)"},
        {"1 Y", "Period operation error: Invalid time unit ( )"},
        {"99999999999Y", "Period operation error: Invalid period length (99999999999)"},
        {"2147483648Y", "Period operation error: Invalid period length (2147483648)"},
        {"1x", "Period operation error: Invalid time unit (x)"},
        {"\u00b2Y", "Period operation error: Invalid period length (\u00b2)"},
        {"1Y1D",
         "Period operation error: impossible addition between Period { length: 1, units: Years } and "
         "Period { length: 1, units: Days }"},
        // A number without its unit is refused rather than read as nothing.
        {"12", "Period operation error: Missing time unit after period length (12)"},
        {"1Y6", "Period operation error: Missing time unit after period length (6)"},
    };
    for (const Case& c : cases) {
        const Result<Period> r = Period::from_str(c.text);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().to_string(), c.message) << c.text;
    }
}

TEST(Period, Add) {
    const Period y1(1, TimeUnit::Years), d0(0, TimeUnit::Days), m1(1, TimeUnit::Months);
    EXPECT_EQ(Period::add(d0, y1).value(), y1);
    EXPECT_FALSE(Period::add(y1, d0).ok());
    EXPECT_EQ(Period::add(m1, y1).value(), Period(13, TimeUnit::Months));
    EXPECT_EQ(Period::add({2, TimeUnit::Weeks}, {3, TimeUnit::Days}).value(), Period(17, TimeUnit::Days));
}

TEST(Period, TextRoundTrip) {
    for (const Period p : {Period(6, TimeUnit::Months), Period(10, TimeUnit::Years), Period(0, TimeUnit::Days),
                           Period(3, TimeUnit::Weeks), Period(-3, TimeUnit::Days), Period(-1, TimeUnit::Years),
                           Period(-2147483647 - 1, TimeUnit::Months), Period(2147483647, TimeUnit::Weeks)})
        EXPECT_EQ(Period::from_str(p.to_string()).value(), p) << p.to_string();
    EXPECT_EQ(Period(-3, TimeUnit::Days).to_string(), "-3D");
}

TEST(Period, RefusedTextIsQuotedCut) {
    const std::string digits(1'000'000, '9');
    const Result<Period> r = Period::from_str(digits + "Y");
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Period operation error: Invalid period length (" + std::string(400, '9') +
                                         "... (1000000 characters))");
}

}  // namespace
}  // namespace corvane
