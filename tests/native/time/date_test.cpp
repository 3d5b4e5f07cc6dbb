#include "time/date.hpp"

#include <gtest/gtest.h>

#include "core/errors/internal_fault.hpp"

namespace corvane {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }

TEST(Date, TextRoundTripAndFacts) {
    const Date d = Date::parse("2025-11-11").value();
    EXPECT_EQ(d, ymd(2025, 11, 11));
    EXPECT_EQ(d.to_string(), "2025-11-11");
    EXPECT_EQ(d.weekday(), std::chrono::Tuesday);
    EXPECT_EQ(ymd(1, 2, 3).to_string(), "0001-02-03");
    EXPECT_EQ(ymd(2024, 12, 31).day_of_year(), 366u);
    EXPECT_EQ(ymd(2023, 12, 31).day_of_year(), 365u);
    EXPECT_EQ(ymd(2100, 2, 1).days_in_month(), 28u);
    EXPECT_EQ(ymd(2000, 2, 1).days_in_month(), 29u);
    EXPECT_EQ(Date::end_of_month(ymd(2024, 2, 10)), ymd(2024, 2, 29));
    EXPECT_EQ(Date::days_between(ymd(2024, 3, 1), ymd(2024, 2, 28)), 2);
    EXPECT_EQ(Date::days_between(ymd(2024, 2, 28), ymd(2024, 3, 1)), -2);
    // The whole supported range converts both ways.
    EXPECT_EQ(Date::null(), ymd(Date::min_year, 1, 1));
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
        FAIL();
    } catch (const InternalFault& f) {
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
    EXPECT_EQ(ymd(2025, 3, 5).format("%d %B %y"), "05 March 25");
}

TEST(Date, Arithmetic) {
    struct Case {
        Date from;
        std::int32_t n;
        TimeUnit unit;
        Date expected;
    };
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

TEST(Date, NthWeekday) {
    EXPECT_EQ(Date::nth_weekday(3, 4, 3, 2025), ymd(2025, 3, 19));
    EXPECT_EQ(Date::nth_weekday(1, 1, 6, 2025), ymd(2025, 6, 1));
    EXPECT_EQ(Date::nth_weekday(4, 5, 11, 2025), ymd(2025, 11, 27));  // Thanksgiving
    EXPECT_THROW(Date::nth_weekday(5, 4, 2, 2025), InternalFault);
    EXPECT_THROW(Date::nth_weekday(0, 4, 3, 2025), InternalFault);
}

}  // namespace
}  // namespace corvane
