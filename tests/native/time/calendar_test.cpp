// Calendar operations: adjustment, advancing, end of month, counts, lists, joint
// calendars, names and override dates.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "foundation/errors/internal_fault.hpp"
#include "time/calendar.hpp"

namespace corvane {
namespace {

using BDC = BusinessDayConvention;

// The text must be a valid ISO date such as 2025-03-01, because the parse result is unwrapped with
// value() without looking at ok() first.
Date d(const char* text) { return Date::parse(text).value(); }

// The name has to be one from_str accepts in full, with any market in brackets as in
// Brazil(Exchange); the CalendarNames tests cover the names it refuses.
Calendar cal(const char* name) { return Calendar::from_str(name).value(); }

struct AdjustCase {
    const char* calendar;
    const char* date;
    BDC convention;
    const char* expected;
};

// The fixture holds no state. It lets each AdjustCase row run as a test of its own, so one wrong
// row does not hide the others.
class Adjust : public ::testing::TestWithParam<AdjustCase> {};

TEST_P(Adjust, MovesOntoBusinessDay) {
    const AdjustCase& c = GetParam();
    EXPECT_EQ(cal(c.calendar).adjust(d(c.date), c.convention), d(c.expected))
        << c.calendar << " " << c.date << " " << c.convention;
}

// 1 March 2025 is a Saturday: Friday is one day away and Monday two, so Nearest goes back, while
// from Sunday 1 June it goes forward. The modified conventions turn round when the plain move
// would leave the month: 31 May would become 2 June, so it becomes 30 May. The half-month one also
// refuses to cross the 15th: Saturday 15 March would become the 17th, so it becomes the 14th,
// while 8 March may still move on to the 10th. Christmas 2025 is a Thursday, and with the 26th and
// the weekend closed the next business day is the 29th.
INSTANTIATE_TEST_SUITE_P(
    Conventions, Adjust,
    ::testing::Values(
        AdjustCase{"WeekendsOnly", "2025-03-01", BDC::Following, "2025-03-03"},
        AdjustCase{"WeekendsOnly", "2025-03-01", BDC::Preceding, "2025-02-28"},
        AdjustCase{"WeekendsOnly", "2025-03-01", BDC::Nearest, "2025-02-28"},
        AdjustCase{"WeekendsOnly", "2025-06-01", BDC::Nearest, "2025-06-02"},
        AdjustCase{"WeekendsOnly", "2025-03-01", BDC::Unadjusted, "2025-03-01"},
        AdjustCase{"WeekendsOnly", "2025-05-31", BDC::ModifiedFollowing, "2025-05-30"},
        AdjustCase{"WeekendsOnly", "2025-06-01", BDC::ModifiedPreceding, "2025-06-02"},
        AdjustCase{"WeekendsOnly", "2025-03-15", BDC::HalfMonthModifiedFollowing, "2025-03-14"},
        AdjustCase{"WeekendsOnly", "2025-03-08", BDC::HalfMonthModifiedFollowing, "2025-03-10"},
        AdjustCase{"WeekendsOnly", "2025-05-31", BDC::HalfMonthModifiedFollowing, "2025-05-30"},
        // A one-day holiday between business days: the later neighbour wins the tie.
        AdjustCase{"TARGET", "2025-05-01", BDC::Nearest, "2025-05-02"},
        AdjustCase{"TARGET", "2025-12-25", BDC::Following, "2025-12-29"},
        AdjustCase{"TARGET", "2025-04-18", BDC::Preceding, "2025-04-17"},
        AdjustCase{"TARGET", "2025-04-21", BDC::Nearest, "2025-04-22"},
        AdjustCase{"NullCalendar", "2025-03-01", BDC::Following, "2025-03-01"}));

struct AdvanceCase {
    const char* calendar;
    const char* date;
    // Signed: a negative count steps backwards, and zero days returns the date as it is, even on a
    // holiday.
    std::int32_t n;
    TimeUnit unit;
    BDC convention;
    // When set, a start at the month's end lands on the end of the target month: 28 February 2025
    // plus one month gives 31 March, not 28 March.
    bool end_of_month;
    const char* expected;
};

class Advance : public ::testing::TestWithParam<AdvanceCase> {};

TEST_P(Advance, StepsByUnit) {
    const AdvanceCase& c = GetParam();
    EXPECT_EQ(cal(c.calendar).advance(d(c.date), c.n, c.unit, c.convention, c.end_of_month),
              d(c.expected))
        << c.calendar << " " << c.date << " " << c.n << " " << c.unit;
}

// Days count business days, and the start is never one of them: from 23 December 2025 two steps
// are the 24th and the 29th. Weeks, months and years move on the plain calendar first and then
// adjust by the convention: Saturday 22 February plus a week is Saturday 1 March, which Following
// turns into Monday the 3rd. For the long step, 2 January is the first of the 255 TARGET business
// days of 2025, so 250 steps reach the 251st, 23 December, with the 24th, 29th, 30th and 31st left
// over.
INSTANTIATE_TEST_SUITE_P(
    Units, Advance,
    ::testing::Values(
        AdvanceCase{"TARGET", "2025-12-25", 0, TimeUnit::Days, BDC::Following, false, "2025-12-25"},
        AdvanceCase{"WeekendsOnly", "2025-02-28", 1, TimeUnit::Days, BDC::Following, false, "2025-03-03"},
        AdvanceCase{"WeekendsOnly", "2025-03-01", -1, TimeUnit::Days, BDC::Following, false, "2025-02-28"},
        AdvanceCase{"TARGET", "2025-12-23", 2, TimeUnit::Days, BDC::Following, false, "2025-12-29"},
        AdvanceCase{"TARGET", "2025-12-29", -2, TimeUnit::Days, BDC::Following, false, "2025-12-23"},
        AdvanceCase{"TARGET", "2025-01-02", 250, TimeUnit::Days, BDC::Following, false, "2025-12-23"},
        AdvanceCase{"WeekendsOnly", "2025-02-28", 1, TimeUnit::Months, BDC::Following, true, "2025-03-31"},
        AdvanceCase{"WeekendsOnly", "2025-02-28", 1, TimeUnit::Months, BDC::Following, false, "2025-03-28"},
        AdvanceCase{"WeekendsOnly", "2025-02-22", 1, TimeUnit::Weeks, BDC::Following, false, "2025-03-03"},
        AdvanceCase{"TARGET", "2024-12-24", 1, TimeUnit::Years, BDC::ModifiedFollowing, false, "2025-12-24"},
        AdvanceCase{"TARGET", "2024-12-25", 1, TimeUnit::Years, BDC::Following, false, "2025-12-29"}));

TEST(Calendar, BusinessDayStepsCrossTheTableEdges) {
    // Business-day steps that start or end outside the precomputed years agree with
    // a walk of the rule.
    const Calendar target = Calendar::target();
    // The rows cross each edge in both directions. From Friday 28 December 1900 the two steps are
    // Monday the 31st and Wednesday 2 January. The last row starts on a Sunday, so its five steps
    // back are 3 and 2 January, then 31, 30 and 27 December.
    struct {
        const char* date;
        std::int32_t n;
        const char* expected;
    } cases[] = {{"1900-12-28", 2, "1901-01-02"},   // 1 January is a TARGET holiday every year
                 {"1901-01-02", -2, "1900-12-28"},
                 {"2199-12-30", 3, "2200-01-03"},
                 {"2200-01-05", -5, "2199-12-27"}};
    for (const auto& c : cases) {
        EXPECT_EQ(target.advance(d(c.date), c.n, TimeUnit::Days, BDC::Following, false), d(c.expected))
            << c.date;
    }
    // The range holds ten weekdays, and 1 January is closed. A count of eight therefore leaves one
    // holiday among 25 and 26 December 1900, whereas in 2025 both are closed: the rule depends on
    // the year.
    EXPECT_EQ(target.business_days_between(d("1900-12-24"), d("1901-01-07"), true, false), 8);
}

TEST(Calendar, TableStepsAgreeWithADayByDayWalk) {
    // Business-day steps and counts served from the tables against a plain walk
    // over is_business_day, on calendars with long holiday runs.
    for (const char* name : {"TARGET", "Japan", "Brazil(Exchange)",
                             "JointCalendar(JoinHolidays,UnitedStates(Sofr),UnitedKingdom(Settlement))"}) {
        const Calendar calendar = cal(name);
        // Forty start days run from Sunday 15 December 2024 to 23 January 2025, so the steps pass
        // over Christmas and New Year, and some begin on weekends and holidays.
        const Date start = d("2024-12-15");
        for (std::int32_t offset = 0; offset < 40; ++offset) {
            const Date date = start.add_days(offset);
            for (std::int32_t n : {1, 3, -1, -4}) {
                Date walked = date;
                // The counter moves only when a business day is met, and the date steps before it
                // is tested. The start is therefore never counted, and the walk ends exactly on
                // the last business day found.
                for (std::int32_t found = 0; found < std::abs(n);) {
                    walked = walked.add_days(n > 0 ? 1 : -1);
                    if (calendar.is_business_day(walked)) ++found;
                }
                EXPECT_EQ(calendar.advance(date, n, TimeUnit::Days, BDC::Following, false), walked)
                    << name << " " << date << " " << n;
            }
            std::int64_t count = 0;
            // The loop includes start and leaves out date, which matches the true and false flags
            // of the call below. At offset 0 the range is empty and both sides are zero.
            for (Date day = start; day < date; day = day.add_days(1)) count += calendar.is_business_day(day);
            EXPECT_EQ(calendar.business_days_between(start, date, true, false), count) << name << " " << date;
        }
    }
}

// A date counts as end of month from the last business day onwards, not just on the last calendar
// day. In May 2025 that day is Friday the 30th, so both the 30th and the 31st qualify and the 29th
// does not.
TEST(Calendar, EndOfMonth) {
    const Calendar weekends = Calendar::weekends_only();
    EXPECT_TRUE(weekends.is_end_of_month(d("2025-02-28")));
    EXPECT_TRUE(weekends.is_end_of_month(d("2025-05-31")));  // a Saturday after the last business day
    EXPECT_TRUE(weekends.is_end_of_month(d("2025-05-30")));
    EXPECT_FALSE(weekends.is_end_of_month(d("2025-05-29")));
    // 29, 30 and 31 December are still business days in TARGET, so Christmas Eve is not the
    // month's end despite the holidays that follow it.
    EXPECT_FALSE(Calendar::target().is_end_of_month(d("2025-12-24")));
    EXPECT_TRUE(Calendar::target().is_end_of_month(d("2025-12-31")));
}

// A null date is a caller's mistake, so it throws InternalFault instead of coming back as an error
// Result. The casts to void discard the return values, since only the throw matters.
TEST(Calendar, NullDateIsAFault) {
    const Calendar target = Calendar::target();
    EXPECT_THROW((void)target.adjust(Date::null(), BDC::Following), InternalFault);
    EXPECT_THROW((void)target.advance(Date::null(), 1, TimeUnit::Days, BDC::Following, false), InternalFault);
    EXPECT_THROW((void)target.is_end_of_month(Date::null()), InternalFault);
}

TEST(Calendar, BusinessDaysBetween) {
    const Calendar target = Calendar::target();
    // The flags say whether from and to themselves may count. On a single day both must be set for
    // it to count, and even then Saturday 1 March gives 0. With from later than to the count is
    // negative: 10 back to 3 March, without the 10th, is minus 5. For the year, 261 weekdays less
    // six TARGET holidays make 255.
    struct {
        const char* from;
        const char* to;
        bool first;
        bool last;
        std::int64_t expected;
    } cases[] = {
        {"2025-03-03", "2025-03-03", true, true, 1},  {"2025-03-03", "2025-03-03", true, false, 0},
        {"2025-03-03", "2025-03-03", false, true, 0}, {"2025-03-01", "2025-03-01", true, true, 0},
        {"2025-03-03", "2025-03-10", true, false, 5}, {"2025-03-03", "2025-03-10", true, true, 6},
        {"2025-03-03", "2025-03-10", false, false, 4}, {"2025-03-10", "2025-03-03", false, true, -5},
        {"2025-01-01", "2026-01-01", true, false, 255},
    };
    for (const auto& c : cases) {
        EXPECT_EQ(target.business_days_between(d(c.from), d(c.to), c.first, c.last), c.expected)
            << c.from << " " << c.to << " " << c.first << c.last;
        // Swapping the dates together with their flags changes only the sign.
        EXPECT_EQ(target.business_days_between(d(c.to), d(c.from), c.last, c.first),
                  c.from == std::string(c.to) ? c.expected : -c.expected);
    }
}

TEST(Calendar, ListsOfTheSimpleCalendarsAreReal) {
    const Date from = d("2025-01-01"), to = d("2025-12-31");
    const Calendar weekends = Calendar::weekends_only();
    const Calendar null = Calendar::null_calendar();
    // The last argument asks for weekends too. 2025 has 52 Saturdays and 52 Sundays, hence 104
    // here, none without the flag, and 365 - 104 = 261 business days.
    EXPECT_EQ(weekends.holiday_list(from, to, true).size(), 104u);
    EXPECT_TRUE(weekends.holiday_list(from, to, false).empty());
    EXPECT_EQ(weekends.business_day_list(from, to).size(), 261u);
    // Both ends of the range belong to the list: Friday and Tuesday appear, and only the weekend
    // between them drops out.
    EXPECT_EQ(weekends.business_day_list(d("2025-02-28"), d("2025-03-04")),
              (std::vector<Date>{d("2025-02-28"), d("2025-03-03"), d("2025-03-04")}));
    EXPECT_TRUE(null.holiday_list(from, to, true).empty());
    EXPECT_EQ(null.business_day_list(from, to).size(), 365u);
    // A range whose end lies before its start gives an empty list, not a fault or a reversed list.
    // This differs from business_days_between, which answers such a range with a negative count.
    EXPECT_TRUE(Calendar::target().business_day_list(to, from).empty());
    EXPECT_TRUE(Calendar::target().holiday_list(to, from, true).empty());
    // TARGET over a year: its weekday holidays plus every Saturday and Sunday.
    EXPECT_EQ(Calendar::target().holiday_list(from, to, true).size(), 104u + 6u);
}

TEST(JointCalendar, RulesCombineMembers) {
    const Calendar holidays = cal("JointCalendar(JoinHolidays,TARGET,UnitedKingdom(Settlement))");
    const Calendar business = cal("JointCalendar(JoinBusinessDays,TARGET,UnitedKingdom(Settlement))");
    // 25 August 2025 is a bank holiday in the United Kingdom but a working day in TARGET.
    // JoinHolidays closes when one member is closed, JoinBusinessDays opens when one member is
    // open, so the two rules disagree here. On Good Friday, 18 April, both members are closed and
    // the rules agree.
    EXPECT_FALSE(holidays.is_business_day(d("2025-08-25")));
    EXPECT_TRUE(business.is_business_day(d("2025-08-25")));
    EXPECT_FALSE(holidays.is_business_day(d("2025-04-18")));
    EXPECT_FALSE(business.is_business_day(d("2025-04-18")));
    // A union counts shared holidays once: the six of TARGET plus the British 5 May, 26 May and 25
    // August make nine.
    EXPECT_EQ(holidays.holiday_list(d("2025-01-01"), d("2025-12-31"), false).size(), 9u);
}

TEST(JointCalendar, WeekendsFollowTheRule) {
    // A NullCalendar member has no weekend: under JoinBusinessDays the joint
    // calendar has none either; under JoinHolidays the other member's weekend counts.
    const Calendar business = cal("JointCalendar(JoinBusinessDays,NullCalendar,WeekendsOnly)");
    const Calendar holidays = cal("JointCalendar(JoinHolidays,NullCalendar,WeekendsOnly)");
    const Date sat = d("2025-03-01"), sun = d("2025-03-02");
    EXPECT_TRUE(business.is_business_day(sat));
    // Saturday and Sunday are closed here as weekend days and not as holidays, so they show up
    // only when the list is asked to include weekends.
    EXPECT_TRUE(holidays.holiday_list(sat, sun, false).empty());
    EXPECT_EQ(holidays.holiday_list(sat, sun, true).size(), 2u);
}

TEST(Calendar, OverridesTakePrecedence) {
    HolidayOverrides overrides;
    // 4 March is a Tuesday, 8 March a Saturday and 9 March a Sunday. Putting the 8th in both sets
    // shows which one wins, and 6 January 2300 is a Saturday, so it can be open only through its
    // override.
    overrides.extra_holidays = {d("2025-03-04"), d("2025-03-08")};
    overrides.extra_business_days = {d("2025-03-08"), d("2025-03-09"), d("2300-01-06")};
    const Calendar calendar = Calendar::weekends_only().with_overrides(overrides);
    EXPECT_FALSE(calendar.is_business_day(d("2025-03-04")));
    EXPECT_FALSE(calendar.is_business_day(d("2025-03-08")));  // in both sets: holiday
    EXPECT_TRUE(calendar.is_business_day(d("2025-03-09")));
    EXPECT_EQ(calendar.adjust(d("2025-03-04"), BDC::Following), d("2025-03-05"));
    // From Friday the 7th one step passes Saturday, which stays closed, and stops on the Sunday
    // opened by the override.
    EXPECT_EQ(calendar.advance(d("2025-03-07"), 1, TimeUnit::Days, BDC::Following, false), d("2025-03-09"));

    // A member's own overrides reach the joint calendar; the joint's own override
    // sets are separate.
    HolidayOverrides target_day_off;
    target_day_off.extra_holidays = {d("2025-03-05")};
    const Calendar member = Calendar::target().with_overrides(target_day_off);
    const Calendar joint =
        Calendar::joint({member, Calendar::united_kingdom()}, JointCalendarRule::JoinHolidays).value();
    // 5 March 2025 is an ordinary Wednesday in both members, so only the override inside the
    // TARGET member can close it.
    EXPECT_FALSE(joint.is_business_day(d("2025-03-05")));
    EXPECT_TRUE(joint.overrides().empty());
    HolidayOverrides joint_day_on;
    joint_day_on.extra_business_days = {d("2025-03-05"), d("2300-01-07")};
    // The joint calendar's own set is applied over the combined result, so its extra business day
    // beats the holiday that came from the member.
    EXPECT_TRUE(joint.with_overrides(joint_day_on).is_business_day(d("2025-03-05")));
    // Outside the precomputed years the sets are consulted directly.
    EXPECT_TRUE(calendar.is_business_day(d("2300-01-06")));
    EXPECT_TRUE(joint.with_overrides(joint_day_on).is_business_day(d("2300-01-07")));
}

TEST(CalendarNames, RoundTrip) {
    for (const char* text :
         {"NullCalendar", "WeekendsOnly", "TARGET", "Japan", "UnitedStates(Settlement)",
          "UnitedStates(LiborImpact)", "UnitedStates(Nyse)", "UnitedStates(GovernmentBond)",
          "UnitedStates(Nerc)", "UnitedStates(FederalReserve)", "UnitedStates(Sofr)",
          "Brazil(Settlement)", "Brazil(Exchange)", "Chile(SSE)", "UnitedKingdom(Settlement)",
          "JointCalendar(JoinHolidays,TARGET,UnitedStates(Settlement))",
          "JointCalendar(JoinBusinessDays,Japan,JointCalendar(JoinHolidays,TARGET,Chile(SSE)))"}) {
        // Success is asserted before the arrow operator is used, because a failed result holds no
        // calendar. The last text nests one joint calendar in another, so commas inside inner
        // brackets must not split the outer list.
        const auto calendar = Calendar::from_str(text);
        ASSERT_TRUE(calendar.ok()) << text;
        EXPECT_EQ(calendar->name(), text);
    }
}

TEST(CalendarNames, Errors) {
    // This tail follows every unknown-name message, so adding, renaming or reordering a calendar
    // in that message means changing this text too.
    const std::string listed =
        "; the calendars are NullCalendar, WeekendsOnly, TARGET, Japan, UnitedKingdom(Settlement), "
        "UnitedStates(Settlement), UnitedStates(LiborImpact), UnitedStates(Nyse), UnitedStates(GovernmentBond), "
        "UnitedStates(Nerc), UnitedStates(FederalReserve), UnitedStates(Sofr), Brazil(Settlement), "
        "Brazil(Exchange), Chile(SSE), or a JointCalendar(JoinHolidays,<calendar>,<calendar>,...) of them";
    // Names match exactly: case counts and spaces are not trimmed, even after a comma. A malformed
    // joint text, with an unknown rule or unbalanced brackets, is reported whole, while a
    // well-formed one with a bad member reports just that member. The text ending in
    // TARGET),Japan) closes its bracket too early, and the Brazil(Settlement one never closes the
    // inner bracket. Two commas in a row make a member with an empty name, not a skipped one.
    struct {
        const char* text;
        std::string message;
    } cases[] = {
        {"target", "Invalid value error: Invalid calendar: 'target'" + listed},
        {"UnitedStates", "Invalid value error: Invalid calendar: 'UnitedStates'" + listed},
        {" TARGET", "Invalid value error: Invalid calendar: ' TARGET'" + listed},
        {"JointCalendar(JoinHolidays,TARGET)",
         "Invalid value error: JointCalendar requires at least two calendars"},
        {"JointCalendar(JoinHolidays, TARGET,Japan)", "Invalid value error: Invalid calendar: ' TARGET'" + listed},
        {"JointCalendar(JoinAll,TARGET,Japan)",
         "Invalid value error: Invalid joint calendar: 'JointCalendar(JoinAll,TARGET,Japan)'"},
        {"JointCalendar(JoinHolidays,TARGET,Japan",
         "Invalid value error: Invalid joint calendar: 'JointCalendar(JoinHolidays,TARGET,Japan'"},
        {"JointCalendar(", "Invalid value error: Invalid joint calendar: 'JointCalendar('"},
        {"JointCalendar(JoinHolidays,TARGET),Japan)",
         "Invalid value error: Invalid joint calendar: 'JointCalendar(JoinHolidays,TARGET),Japan)'"},
        {"JointCalendar(JoinHolidays,Brazil(Settlement,Japan)",
         "Invalid value error: Invalid joint calendar: 'JointCalendar(JoinHolidays,Brazil(Settlement,Japan)'"},
        {"JointCalendar(JoinHolidays,TARGET,,Japan)", "Invalid value error: Invalid calendar: ''" + listed},
    };
    for (const auto& c : cases) {
        const auto calendar = Calendar::from_str(c.text);
        ASSERT_FALSE(calendar.ok()) << c.text;
        EXPECT_EQ(calendar.error().to_string(), c.message);
    }
    // The minimum of two members also holds when the calendar is built directly, with the same
    // message as from the parser.
    EXPECT_EQ(Calendar::joint({Calendar::target()}, JointCalendarRule::JoinHolidays).error().to_string(),
              "Invalid value error: JointCalendar requires at least two calendars");
}

}  // namespace
}  // namespace corvane
