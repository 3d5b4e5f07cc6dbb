/*
 * Pins down the behaviour of Date: text in and out, calendar facts, and arithmetic up to the edges
 * of the supported years. Two kinds of failure are kept apart. Bad text or a bad format comes back
 * as an error Result whose exact message is compared, while an impossible date given in code
 * throws InternalFault. Most checks run over tables of cases, with expected dates built by ymd
 * from plain numbers so that they do not rely on the parser.
 */
#include "time/date.hpp"

#include <gtest/gtest.h>

#include <limits>
#include <optional>

#include "foundation/errors/internal_fault.hpp"

namespace corvane {
namespace {

// An impossible triple throws here, so a mistyped expected date fails loudly.
Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

TEST(Date, TextRoundTripAndFacts) {
    const Date d = Date::parse("2025-11-11").value();
    EXPECT_EQ(d, ymd(2025, 11, 11));
    EXPECT_EQ(d.to_string(), "2025-11-11");
    EXPECT_EQ(d.weekday(), std::chrono::Tuesday);
    EXPECT_EQ(ymd(1, 2, 3).to_string(), "0001-02-03");
    EXPECT_EQ(ymd(2024, 12, 31).day_of_year(), 366u);
    EXPECT_EQ(ymd(2023, 12, 31).day_of_year(), 365u);
    // Century years are leap years only when divisible by 400, so 2100 has 28 days in February and
    // 2000 has 29.
    EXPECT_EQ(ymd(2100, 2, 1).days_in_month(), 28u);
    EXPECT_EQ(ymd(2000, 2, 1).days_in_month(), 29u);
    EXPECT_EQ(Date::end_of_month(ymd(2024, 2, 10)), ymd(2024, 2, 29));
    // The result is the first argument minus the second. 29 February 2024 lies between the two
    // dates, which makes the distance 2.
    EXPECT_EQ(Date::days_between(ymd(2024, 3, 1), ymd(2024, 2, 28)), 2);
    EXPECT_EQ(Date::days_between(ymd(2024, 2, 28), ymd(2024, 3, 1)), -2);
    // The whole supported range converts both ways.
    EXPECT_EQ(Date::null(), ymd(Date::min_year, 1, 1));
    // The null date has the same value as the first supported day, so the two cannot be told apart
    // and it sorts below the days that follow.
    EXPECT_LT(Date::null(), ymd(Date::min_year, 1, 2));
    const Date last = ymd(Date::max_year, 12, 31);
    EXPECT_EQ(last.year(), Date::max_year);
    EXPECT_EQ(last.day(), 31u);
    EXPECT_EQ(ymd(-1, 3, 1).to_string(), "-0001-03-01");
}

TEST(Date, InvalidTripleIsAFault) {
    EXPECT_NO_THROW(ymd(2024, 2, 29));
    try {
        ymd(2023, 2, 29);
        // Reached only if no exception was thrown; without it a missing throw would pass
        // unnoticed.
        FAIL();
    } catch (const InternalFault& f) {
        // The fault prints the raw numbers without padding, unlike to_string, which writes 02.
        EXPECT_STREQ(f.what(), "Invalid date: 2023-2-29");
    }
    EXPECT_THROW(Date::null().subtract_days(1), InternalFault);
}

TEST(Date, ParseFailuresCarryTheReason) {
    struct Case {
        const char* text;
        const char* format;
        const char* message;
    };
    // The reasons are finer than pass or fail. With the full format, 2025-11 runs out while a dash
    // is still expected; with %Y-%m it is read to its end but names no day. In 2025-11-111 the day
    // field takes two digits and leaves a 1 behind. Two different years for the same field
    // contradict each other.
    const Case cases[] = {
        {"2025-13-01", "%Y-%m-%d", "Date parsing error: input is out of range"},
        {"2023-02-29", "%Y-%m-%d", "Date parsing error: input is out of range"},
        {"2025-11", "%Y-%m-%d", "Date parsing error: premature end of input"},
        {"2025-11-", "%Y-%m-%d", "Date parsing error: premature end of input"},
        {"2025-11-11x", "%Y-%m-%d", "Date parsing error: trailing input"},
        {"2025-11-111", "%Y-%m-%d", "Date parsing error: trailing input"},
        {"2025/11/11", "%Y-%m-%d", "Date parsing error: input contains invalid characters"},
        {"", "%Y-%m-%d", "Date parsing error: premature end of input"},
        {"2025-11", "%Y-%m", "Date parsing error: input is not enough for unique date and time"},
        {"2025-11-11", "%Y-%m-%Q", "Date parsing error: bad or unsupported format string"},
        {"2025 2024", "%Y %Y", "Date parsing error: no possible date and time matching input"},
    };
    for (const Case& c : cases) {
        const Result<Date> r = Date::parse_with_format(c.text, c.format);
        ASSERT_FALSE(r.ok()) << c.text;
        EXPECT_EQ(r.error().to_string(), c.message) << c.text;
    }
    EXPECT_EQ(Date::parse_with_format("11/11/2025", "%d/%m/%Y").value(), ymd(2025, 11, 11));
    EXPECT_EQ(Date::parse_with_format("11 Nov 2025", "%d %b %Y").value(), ymd(2025, 11, 11));
    EXPECT_EQ(ymd(2025, 3, 5).format("%d %B %y").value(), "05 March 25");
}

// Every date specifier, both ways, on dates chosen for their week-numbering edges.
TEST(Date, EveryDateSpecifierFormatsAndParsesBack) {
    struct Case {
        Date date;
        const char* format;
        const char* text;
        bool names_the_date = true;  // the text parses back to the date
    };
    // 1 January 2023 is a Sunday, so it opens week 01 of the Sunday count, is still in week 00 of
    // the Monday count, and belongs to ISO week 52 of 2022. The rows marked false lack a year or a
    // day. Century and short year are rounded down for negative years: -1 is -1 * 100 + 99. Years
    // beyond four digits carry a plus sign.
    const Case cases[] = {
        {ymd(2025, 11, 11), "%a %A %b %B %h", "Tue Tuesday Nov November Nov", false},
        {ymd(2025, 11, 11), "%C|%y|%Y|%D|%x|%F", "20|25|2025|11/11/25|11/11/25|2025-11-11"},
        {ymd(2025, 3, 5), "%d|%e|%j|%m|%u|%w", "05| 5|064|03|3|3", false},
        // 1 January 2021 is a Friday: ISO week 53 of 2020, week 0 by Sunday and Monday.
        {ymd(2021, 1, 1), "%G-W%V-%u %U %W %g", "2020-W53-5 00 00 20"},
        // 29 December 2025 is a Monday in ISO week 1 of 2026.
        {ymd(2025, 12, 29), "%G-W%V-%u %U %W", "2026-W01-1 52 52"},
        {ymd(2024, 12, 31), "%Y %j %U %W %a", "2024 366 52 53 Tue"},
        {ymd(2023, 1, 1), "%U %W %V %G %w %u", "01 00 52 2022 0 7"},
        {ymd(2025, 11, 11), "%Ey %EY %EC %Od %Om %Ou %%", "25 2025 20 11 11 2 %"},
        {ymd(2025, 11, 11), "%Y%n%m%t%d", "2025\n11\t11"},
        {ymd(-1, 3, 1), "%Y %C %y", "-0001 -01 99", false},
        {ymd(Date::max_year, 12, 31), "%F %j", "+262142-12-31 365"},
    };
    for (const Case& c : cases) {
        const std::string expected = c.text;
        EXPECT_EQ(c.date.format(c.format).value(), expected) << c.format;
        if (!c.names_the_date) continue;
        const Result<Date> back = Date::parse_with_format(expected, c.format);
        ASSERT_TRUE(back.ok()) << c.format << ": " << back.error().to_string();
        EXPECT_EQ(back.value(), c.date) << c.format;
    }
}

TEST(Date, SpecifiersThatAreNoDateFieldAreRefused) {
    // One specifier that is no date field spoils the whole format, even after a complete date. The
    // E and O modifiers pass only in front of certain letters, so %Od is accepted and %Ed is not,
    // and a lone percent at the end is refused.
    for (const char* format : {"%H", "%Y-%m-%d %M", "%c", "%X", "%z", "%Z", "%s", "%Q", "%Ed", "%Oj", "%Y%"}) {
        const Result<std::string> text = ymd(2025, 1, 1).format(format);
        ASSERT_FALSE(text.ok()) << format;
        EXPECT_NE(text.error().to_string().find("not a date field"), std::string::npos) << format;
        // The format is judged ahead of the text: 2025 would run out at the first dash of the
        // second format, yet the format is what gets reported.
        EXPECT_EQ(Date::parse_with_format("2025", format).error().to_string(),
                  "Date parsing error: bad or unsupported format string")
            << format;
    }
}

TEST(Date, ParsedFieldsMustNameOneDate) {
    struct Case {
        const char* text;
        const char* format;
        const char* message;  // empty: parses to 2025-11-11
    };
    // Any set of fields will do if it leads to exactly one date: day 315, or Tuesday of week 45,
    // or ISO week 46. Additional fields must agree, so a wrong weekday is refused. Week 0 of 2025
    // ends before the first Sunday, so it has no day 0. In the last row a single %n takes the
    // whole run of whitespace.
    const Case cases[] = {
        {"Tue 2025-11-11", "%a %F", ""},
        {"tuesday 2025-11-11", "%A %F", ""},
        {"Wed 2025-11-11", "%a %F", "Date parsing error: no possible date and time matching input"},
        {"2025 315", "%Y %j", ""},
        {"2023 366", "%Y %j", "Date parsing error: input is out of range"},
        {"2025 45 2", "%Y %U %w", ""},
        {"2025 45 2", "%Y %W %u", ""},
        {"2025-W46-2", "%G-W%V-%u", ""},
        {"2025-W46", "%G-W%V", "Date parsing error: input is not enough for unique date and time"},
        {"20 25 11 11", "%C %y %m %d", ""},
        {"20", "%C", "Date parsing error: input is not enough for unique date and time"},
        {"2025 26 11 11", "%Y %y %m %d", "Date parsing error: no possible date and time matching input"},
        {"11/11/25", "%D", ""},
        {"2025 0 0", "%Y %U %w", "Date parsing error: no possible date and time matching input"},
        {"2025-11-11 8", "%F %u", "Date parsing error: input is out of range"},
        {"2025\n \t11 11", "%Y%n%m %d", ""},
    };
    for (const Case& c : cases) {
        const std::string text = c.text;
        const Result<Date> r = Date::parse_with_format(text, c.format);
        if (std::string_view(c.message).empty()) {
            ASSERT_TRUE(r.ok()) << c.text << ": " << r.error().to_string();
            EXPECT_EQ(r.value(), ymd(2025, 11, 11)) << c.text;
        } else {
            ASSERT_FALSE(r.ok()) << c.text;
            EXPECT_EQ(r.error().to_string(), c.message) << c.text;
        }
    }
    // Two-digit years without a century fall in 1969 to 2068.
    EXPECT_EQ(Date::parse_with_format("69", "%y%n").error().to_string(),
              "Date parsing error: input is not enough for unique date and time");
    // %D puts the month first, so both texts mean 2 January; 69 and 68 sit on either side of the
    // split.
    EXPECT_EQ(Date::parse_with_format("01/02/69", "%D").value(), ymd(1969, 1, 2));
    EXPECT_EQ(Date::parse_with_format("01/02/68", "%D").value(), ymd(2068, 1, 2));
}

TEST(Date, Arithmetic) {
    struct Case {
        Date from;
        std::int32_t n;
        TimeUnit unit;
        Date expected;
    };
    // Month and year steps keep the day number and cut it to the length of the target month. The
    // cut is not undone and month ends do not stick: 28 February 2023 plus a month is 28 March.
    // Years carry both ways, so 13 months before January 2025 is December 2023.
    const Case cases[] = {
        {ymd(2024, 1, 31), 1, TimeUnit::Months, ymd(2024, 2, 29)},
        {ymd(2023, 1, 31), 1, TimeUnit::Months, ymd(2023, 2, 28)},
        {ymd(2024, 3, 31), -1, TimeUnit::Months, ymd(2024, 2, 29)},
        {ymd(2023, 2, 28), 1, TimeUnit::Months, ymd(2023, 3, 28)},
        {ymd(2024, 2, 29), 12, TimeUnit::Months, ymd(2025, 2, 28)},
        {ymd(2024, 2, 29), 1, TimeUnit::Years, ymd(2025, 2, 28)},
        {ymd(2024, 5, 17), 0, TimeUnit::Months, ymd(2024, 5, 17)},
        {ymd(2024, 12, 15), 1, TimeUnit::Months, ymd(2025, 1, 15)},
        {ymd(2025, 1, 15), -13, TimeUnit::Months, ymd(2023, 12, 15)},
        {ymd(2025, 1, 1), 2, TimeUnit::Weeks, ymd(2025, 1, 15)},
        {ymd(2025, 1, 1), 14, TimeUnit::Days, ymd(2025, 1, 15)},
        {ymd(2025, 1, 1), -1, TimeUnit::Days, ymd(2024, 12, 31)},
    };
    for (const Case& c : cases) EXPECT_EQ(c.from.advance(c.n, c.unit), c.expected) << c.from << " " << c.n;
    EXPECT_EQ(ymd(2024, 3, 31).retreat(1, TimeUnit::Months), ymd(2024, 2, 29));
    EXPECT_EQ(ymd(2024, 1, 31).add_period(Period(1, TimeUnit::Months)), ymd(2024, 2, 29));
}

TEST(Date, MovesPastTheSupportedYearsAreNone) {
    struct Case {
        Date from;
        std::int64_t n;
        TimeUnit unit;
        std::optional<Date> expected;
    };
    const Date last = ymd(Date::max_year, 12, 31);
    const Date first = ymd(Date::min_year, 1, 1);
    // Both limits are still valid results; only a move beyond them gives nullopt. The largest
    // counts must give that too and not wrap round, as seven times the maximum no longer fits in
    // 64 bits. A million months are 83333 years and 4 months, which takes January 2025 to
    // September of year -81309.
    const Case cases[] = {
        {ymd(2025, 1, 2), 2147483647, TimeUnit::Days, std::nullopt},
        {ymd(2025, 1, 2), 1000000, TimeUnit::Years, std::nullopt},
        {ymd(2025, 1, 2), -1000000, TimeUnit::Months, ymd(-81309, 9, 2)},
        {ymd(2025, 1, 2), std::numeric_limits<std::int64_t>::max(), TimeUnit::Weeks, std::nullopt},
        {ymd(2025, 1, 2), std::numeric_limits<std::int64_t>::min(), TimeUnit::Months, std::nullopt},
        {last, 1, TimeUnit::Days, std::nullopt},
        {last, -1, TimeUnit::Days, ymd(Date::max_year, 12, 30)},
        {ymd(Date::max_year, 12, 1), 1, TimeUnit::Months, std::nullopt},
        {ymd(Date::max_year, 1, 31), 1, TimeUnit::Months, ymd(Date::max_year, 2, 28)},
        {first, -1, TimeUnit::Days, std::nullopt},
        {ymd(Date::min_year, 1, 8), -1, TimeUnit::Weeks, first},
        {ymd(Date::min_year + 1, 6, 1), -1, TimeUnit::Years, ymd(Date::min_year, 6, 1)},
        {ymd(Date::min_year + 1, 6, 1), -2, TimeUnit::Years, std::nullopt},
    };
    for (const Case& c : cases) EXPECT_EQ(c.from.moved(c.n, c.unit), c.expected) << c.from << " " << c.n;
}

TEST(Date, NthWeekday) {
    // The arguments are occurrence, weekday, month and year, with Sunday as 1, so 4 is Wednesday
    // and the third one in March 2025 is the 19th.
    EXPECT_EQ(Date::nth_weekday(3, 4, 3, 2025), ymd(2025, 3, 19));
    EXPECT_EQ(Date::nth_weekday(1, 1, 6, 2025), ymd(2025, 6, 1));
    EXPECT_EQ(Date::nth_weekday(4, 5, 11, 2025), ymd(2025, 11, 27));  // Thanksgiving
    // February 2025 has only four Wednesdays. A fifth throws instead of running into March, and
    // occurrences start at 1, so zero throws as well.
    EXPECT_THROW(Date::nth_weekday(5, 4, 2, 2025), InternalFault);
    EXPECT_THROW(Date::nth_weekday(0, 4, 3, 2025), InternalFault);
}

}  // namespace
}  // namespace corvane
