// Holiday rules of the built-in calendars: whole-year 2025 lists and the dates
// where the rules change with the years.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "time/calendar.hpp"
#include "time/calendars/japan.hpp"
#include "time/calendars/traits.hpp"

namespace corvane {
namespace {

Date d(const char* text) { return Date::parse(text).value(); }

// Dates are compared as text so that a mismatch prints readable dates.
std::vector<std::string> texts(const std::vector<Date>& dates) {
    std::vector<std::string> out;
    for (Date date : dates) out.push_back(date.to_string());
    return out;
}

struct YearCase {
    const char* calendar;
    // Only holidays that fall on Monday to Friday, in date order, since the vectors are compared
    // element by element.
    std::vector<std::string> weekday_holidays;
};

class WeekdayHolidays2025 : public ::testing::TestWithParam<YearCase> {};

// Builds the calendar from its name and compares the whole year at once, so an extra holiday fails
// just like a missing one. The final false leaves weekends out, which is why WeekendsOnly expects
// an empty list. Both end dates are included: 1 January and 31 December appear in several rows.
TEST_P(WeekdayHolidays2025, MatchWholeYear) {
    const YearCase& c = GetParam();
    const Calendar calendar = Calendar::from_str(c.calendar).value();
    EXPECT_EQ(texts(calendar.holiday_list(d("2025-01-01"), d("2025-12-31"), false)), c.weekday_holidays);
}

// Shared by six of the United States rows. The dates are the third Monday of February, the last
// Monday of May, 4 July, the fourth Thursday of November and Christmas. The Sofr row has a list of
// its own with twelve dates.
const std::vector<std::string> us_common_2025{"2025-02-17", "2025-05-26", "2025-07-04", "2025-11-27",
                                              "2025-12-25"};

// Several dates follow from Easter Sunday, 20 April 2025: Good Friday is the 18th, Easter Monday
// the 21st, and in Brazil carnival falls on 3 and 4 March and Corpus Christi on 19 June. Brazil's
// 21 April is a fixed holiday that only coincides with Easter Monday. In Japan 24 February, 6 May
// and 24 November are substitutes for holidays that fell on a Sunday. Brazil(Exchange) adds four
// dates to the Settlement list: 9 July, 20 November, 24 December and 31 December.
INSTANTIATE_TEST_SUITE_P(
    Calendars, WeekdayHolidays2025,
    ::testing::Values(
        YearCase{"NullCalendar", {}}, YearCase{"WeekendsOnly", {}},
        YearCase{"TARGET",
                 {"2025-01-01", "2025-04-18", "2025-04-21", "2025-05-01", "2025-12-25", "2025-12-26"}},
        YearCase{"UnitedStates(Settlement)", us_common_2025},
        YearCase{"UnitedStates(LiborImpact)", us_common_2025},
        YearCase{"UnitedStates(Nyse)", us_common_2025},
        YearCase{"UnitedStates(GovernmentBond)", us_common_2025},
        YearCase{"UnitedStates(Nerc)", us_common_2025},
        YearCase{"UnitedStates(FederalReserve)", us_common_2025},
        YearCase{"UnitedStates(Sofr)",
                 {"2025-01-01", "2025-01-20", "2025-02-17", "2025-04-18", "2025-05-26", "2025-06-19",
                  "2025-07-04", "2025-09-01", "2025-10-13", "2025-11-11", "2025-11-27", "2025-12-25"}},
        YearCase{"UnitedKingdom(Settlement)",
                 {"2025-01-01", "2025-04-18", "2025-04-21", "2025-05-05", "2025-05-26", "2025-08-25",
                  "2025-12-25", "2025-12-26"}},
        YearCase{"Brazil(Settlement)",
                 {"2025-01-01", "2025-03-03", "2025-03-04", "2025-04-18", "2025-04-21", "2025-05-01",
                  "2025-06-19", "2025-12-25"}},
        YearCase{"Brazil(Exchange)",
                 {"2025-01-01", "2025-03-03", "2025-03-04", "2025-04-18", "2025-04-21", "2025-05-01",
                  "2025-06-19", "2025-07-09", "2025-11-20", "2025-12-24", "2025-12-25", "2025-12-31"}},
        YearCase{"Chile(SSE)",
                 {"2025-01-01", "2025-04-18", "2025-05-01", "2025-05-21", "2025-07-16", "2025-08-15",
                  "2025-09-18", "2025-09-19", "2025-10-31", "2025-12-08", "2025-12-25", "2025-12-31"}},
        YearCase{"Japan",
                 {"2025-01-01", "2025-01-02", "2025-01-03", "2025-01-13", "2025-02-11", "2025-02-24",
                  "2025-03-20", "2025-04-29", "2025-05-05", "2025-05-06", "2025-07-21", "2025-08-11",
                  "2025-09-15", "2025-09-23", "2025-10-13", "2025-11-03", "2025-11-24",
                  "2025-12-31"}}));

// Single dates where a rule depends on the year or on the weekday.
struct DateCase {
    const char* calendar;
    const char* date;
    // The expected answer: true when the calendar is open on that date.
    bool business_day;
};

// Many rows come in pairs on either side of a rule. For Sofr, 19 June 2022 was a Sunday and closes
// Monday the 20th, while in 2021, before the rule starts, Friday 18 June stays open. New Year's
// Day 2022 was a Saturday, and the Friday before it, 31 December 2021, stays open.
class RuleDates : public ::testing::TestWithParam<DateCase> {};

TEST_P(RuleDates, BusinessDayAnswer) {
    const DateCase& c = GetParam();
    const Calendar calendar = Calendar::from_str(c.calendar).value();
    // The calendar and date are printed because one calendar has many rows.
    EXPECT_EQ(calendar.is_business_day(d(c.date)), c.business_day) << c.calendar << " " << c.date;
}

// The United Kingdom rows check moved holidays from both sides: in 2020 the early May holiday went
// from Monday the 4th to Friday the 8th, and in 2022 the late May one went from 30 May to 2 June.
// Brazil(Exchange) closes on Friday 30 December 2022 because the 31st was a Saturday. In Chile, 31
// October 2023 was a Tuesday, so the holiday moves to Friday the 27th and the 31st is open. In
// Japan, 30 April and 2 May 2019 close because each lies between two holidays.
INSTANTIATE_TEST_SUITE_P(
    Calendars, RuleDates,
    ::testing::Values(
        // TARGET before 2000 keeps Easter, 1 May and 26 December; 31 December closings.
        DateCase{"TARGET", "1999-04-02", true}, DateCase{"TARGET", "1999-04-05", true},
        DateCase{"TARGET", "1999-05-03", true}, DateCase{"TARGET", "1999-12-31", false},
        DateCase{"TARGET", "2001-12-31", false}, DateCase{"TARGET", "2002-12-31", true},
        // Federal holidays the common United States rule does not close.
        DateCase{"UnitedStates(Settlement)", "2025-01-01", true},
        DateCase{"UnitedStates(Settlement)", "2025-01-20", true},
        DateCase{"UnitedStates(Settlement)", "2025-04-18", true},
        DateCase{"UnitedStates(Settlement)", "2025-09-01", true},
        DateCase{"UnitedStates(Settlement)", "2025-11-11", true},
        // Washington's Birthday before and after 1971.
        DateCase{"UnitedStates(Settlement)", "1970-02-23", false},
        DateCase{"UnitedStates(Settlement)", "1970-02-16", true},
        DateCase{"UnitedStates(Settlement)", "1971-02-15", false},
        // Sofr: Juneteenth from 2022, Veterans Day without Friday observance.
        DateCase{"UnitedStates(Sofr)", "2022-06-20", false},
        DateCase{"UnitedStates(Sofr)", "2021-06-18", true},
        DateCase{"UnitedStates(Sofr)", "2022-11-11", false},
        DateCase{"UnitedStates(Sofr)", "2021-12-31", true},
        DateCase{"UnitedStates(Sofr)", "2018-12-05", false},
        DateCase{"UnitedStates(Sofr)", "1975-10-27", false},
        // United Kingdom: VE Day, jubilees, moved Christmas and New Year.
        DateCase{"UnitedKingdom(Settlement)", "2020-05-08", false},
        DateCase{"UnitedKingdom(Settlement)", "2020-05-04", true},
        DateCase{"UnitedKingdom(Settlement)", "2020-12-28", false},
        DateCase{"UnitedKingdom(Settlement)", "2022-05-30", true},
        DateCase{"UnitedKingdom(Settlement)", "2022-06-02", false},
        DateCase{"UnitedKingdom(Settlement)", "2022-06-03", false},
        DateCase{"UnitedKingdom(Settlement)", "2022-09-19", false},
        DateCase{"UnitedKingdom(Settlement)", "2022-01-03", false},
        // Brazil(Exchange): Black Consciousness from 2007, last business day of the year.
        DateCase{"Brazil(Exchange)", "2006-11-20", true},
        DateCase{"Brazil(Exchange)", "2022-12-30", false},
        DateCase{"Brazil(Exchange)", "2023-12-29", false},
        DateCase{"Brazil(Settlement)", "2022-12-30", true},
        // Chile: bridges of Independence Day and Reformation Day.
        DateCase{"Chile(SSE)", "2025-07-02", true}, DateCase{"Chile(SSE)", "2025-09-17", true},
        DateCase{"Chile(SSE)", "2024-02-29", true}, DateCase{"Chile(SSE)", "2018-09-17", false},
        DateCase{"Chile(SSE)", "2021-09-17", false}, DateCase{"Chile(SSE)", "2023-10-27", false},
        DateCase{"Chile(SSE)", "2023-10-31", true},
        // Japan: citizens' holidays, the 2019 enthronement, 4 May before 2007.
        DateCase{"Japan", "2019-04-30", false}, DateCase{"Japan", "2019-05-02", false},
        DateCase{"Japan", "2019-10-22", false}, DateCase{"Japan", "2006-05-04", false},
        DateCase{"Japan", "2025-05-07", true}));

// The result is a day of the year counted from 1, not a date. For 2025, 111 less the 90 days of
// January to March is 21 April. In the leap year 2024 those months have 91 days, so 92 is 1 April.
TEST(EasterTable, SampleYears) {
    const struct {
        std::int32_t year;
        std::int32_t day_of_year;
    } cases[] = {{1901, 98}, {2025, 111}, {2199, 105}, {2000, 115}, {2024, 92}};
    for (const auto& c : cases) EXPECT_EQ(easter_monday(c.year), c.day_of_year) << c.year;
}

// Asks the Japanese holiday rule directly, without going through a Calendar. The vernal day is not
// fixed: it is 21 March in 1979 but 20 March in 1980 and 2025. 22 September 2025 is an ordinary
// day, since the September Monday holiday fell on the 15th and so the 22nd is not enclosed by two
// holidays.
TEST(JapanEquinox, VernalAndAutumnalDays) {
    const struct {
        const char* date;
        bool holiday;
    } cases[] = {{"1979-03-21", true}, {"1979-03-20", false}, {"1980-03-20", true},
                 {"2025-03-20", true}, {"2025-09-23", true},  {"2025-09-22", false}};
    for (const auto& c : cases) EXPECT_EQ(japan_is_national_holiday(d(c.date)), c.holiday) << c.date;
}

}  // namespace
}  // namespace corvane
