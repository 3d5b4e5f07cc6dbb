/*
 * Builds schedules through MakeSchedule and compares both the generated dates and the flags
 * marking regular periods. The tests set fields on a builder, call build, and often change a field
 * and build again, so a setting stays in force until it is overwritten. They cover stepping
 * direction, stubs, calendar adjustment, month ends, the rules tied to the twentieth or the third
 * Wednesday, and the combinations that build refuses.
 */
#include "time/schedule.hpp"

#include <gtest/gtest.h>

namespace corvane {
namespace {

Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }
Date iso(const char* text) { return Date::parse(text).value(); }

// There is one flag per period between neighbouring dates, so regular is one entry shorter than
// dates.
struct Expected {
    std::vector<const char*> dates;
    std::vector<bool> regular;
};

// Takes the builder by const reference and builds a fresh schedule, which lets a caller alter the
// same builder and check it again.
void expect_schedule(const MakeSchedule& builder, const Expected& expected) {
    const Schedule s = builder.build().value();
    std::vector<Date> dates;
    for (const char* d : expected.dates) dates.push_back(iso(d));
    EXPECT_EQ(s.dates, dates);
    EXPECT_EQ(s.is_regular, expected.regular);
}

TEST(Schedule, BackwardAndForward) {
    MakeSchedule annual(ymd(2025, 1, 15), ymd(2026, 1, 15));
    annual.tenor = Period(6, TimeUnit::Months);
    expect_schedule(annual, {{"2025-01-15", "2025-07-15", "2026-01-15"}, {true, true}});

    MakeSchedule stub(ymd(2025, 1, 15), ymd(2026, 3, 15));
    stub.tenor = Period(6, TimeUnit::Months);
    // No rule has been set yet, and the dates run back from the termination date: 15 March 2026,
    // 15 September, 15 March 2025. The next step would pass the effective date, so the short
    // period lands at the front. Under Forward it moves to the end.
    expect_schedule(stub, {{"2025-01-15", "2025-03-15", "2025-09-15", "2026-03-15"}, {false, true, true}});
    stub.rule = DateGenerationRule::Forward;
    expect_schedule(stub, {{"2025-01-15", "2025-07-15", "2026-01-15", "2026-03-15"}, {true, true, false}});

    // Explicit stub dates: both periods around a stub date are irregular. A first
    // date on the termination date is accepted.
    MakeSchedule with_first(ymd(2025, 1, 15), ymd(2026, 1, 15));
    with_first.tenor = Period(6, TimeUnit::Months);
    with_first.first_date = ymd(2025, 3, 15);
    // Stepping back from 15 January 2026 reaches 15 July, and another six months would pass the
    // first date of 15 March, which is then inserted. That leaves a two-month and a four-month
    // period, both irregular.
    expect_schedule(with_first, {{"2025-01-15", "2025-03-15", "2025-07-15", "2026-01-15"}, {false, false, true}});
    with_first.first_date = ymd(2026, 1, 15);
    EXPECT_TRUE(with_first.build().ok());
    // Clears the earlier setting, since a null date means no first date; otherwise it would still
    // apply to the next build.
    with_first.first_date = Date::null();
    with_first.next_to_last_date = ymd(2025, 11, 15);
    with_first.rule = DateGenerationRule::Forward;
    expect_schedule(with_first, {{"2025-01-15", "2025-07-15", "2025-11-15", "2026-01-15"}, {true, false, false}});
}

TEST(Schedule, ZeroTenorAndInvertedDates) {
    // No tenor is given, and the result is a single regular period whose schedule reports the Zero
    // rule and a tenor of 0 years.
    MakeSchedule zero(ymd(2025, 1, 15), ymd(2026, 1, 15));
    const Schedule s = zero.build().value();
    // The extra parentheses keep the commas inside the braces from being read as macro argument
    // separators.
    EXPECT_EQ(s.dates, (std::vector<Date>{ymd(2025, 1, 15), ymd(2026, 1, 15)}));
    EXPECT_EQ(s.is_regular, std::vector<bool>{true});
    EXPECT_EQ(s.rule, DateGenerationRule::Zero);
    EXPECT_EQ(s.tenor, Period(0, TimeUnit::Years));

    MakeSchedule inverted(ymd(2026, 1, 15), ymd(2025, 1, 15));
    inverted.tenor = Period(6, TimeUnit::Months);
    // An effective date after the termination date is not refused; the schedule simply holds one
    // date and therefore no period.
    EXPECT_EQ(inverted.build().value().dates.size(), 1u);
}

TEST(Schedule, Adjustment) {
    // Quarterly on TARGET, modified following: 2025-11-15 and 2026-02-15 fall on weekends.
    MakeSchedule q(ymd(2025, 5, 15), ymd(2026, 5, 15));
    q.with_frequency(Frequency::Quarterly).with_calendar(Calendar::target());
    q.convention = BusinessDayConvention::ModifiedFollowing;
    // The last date has its own convention, separate from the one for the dates before it. Moving
    // a date off a weekend does not make its period irregular.
    q.termination_date_convention = BusinessDayConvention::ModifiedFollowing;
    expect_schedule(q, {{"2025-05-15", "2025-08-15", "2025-11-17", "2026-02-16", "2026-05-15"}, {true, true, true, true}});
}

TEST(Schedule, EndOfMonth) {
    MakeSchedule eom(ymd(2025, 2, 28), ymd(2025, 6, 30));
    eom.tenor = Period(1, TimeUnit::Months);
    eom.end_of_month = true;
    // 28 February 2025 is a month end, so the steps go to 31 March and 30 April instead of the
    // 28th of each month.
    expect_schedule(eom, {{"2025-02-28", "2025-03-31", "2025-04-30", "2025-05-31", "2025-06-30"},
                          {true, true, true, true}});
    // With an adjusting convention the inner dates are the last business days.
    eom.with_calendar(Calendar::weekends_only());
    // 31 May 2025 is a Saturday. The following business day would fall in June, so the date goes
    // back to Friday 30 May.
    eom.convention = BusinessDayConvention::ModifiedFollowing;
    expect_schedule(eom, {{"2025-02-28", "2025-03-31", "2025-04-30", "2025-05-30", "2025-06-30"},
                          {true, true, true, true}});
}

// Every date is whole tenors from the seed (a month-end seed under end_of_month
// stepping to month ends), never from the date before it, in either direction and
// for every unit.
TEST(Schedule, StepsFromTheSeed) {
    struct Case {
        Date effective, termination;
        Period tenor;
        DateGenerationRule rule;
        bool end_of_month;
        Expected expected;
    };
    using R = DateGenerationRule;
    // In the first row 31 January plus two months is 31 March; stepping on from 28 February would
    // have given 28 March. In the second, month ends counted back from 30 April 2026 reach 31
    // October 2025, one day after the effective date, which leaves a one-day irregular period in
    // front. In the last, four years from 29 February 2024 lands on a 29th again.
    const Case cases[] = {
        {ymd(2025, 1, 31), ymd(2025, 5, 15), Period(1, TimeUnit::Months), R::Forward, false,
         {{"2025-01-31", "2025-02-28", "2025-03-31", "2025-04-30", "2025-05-15"}, {true, true, true, false}}},
        {ymd(2025, 10, 30), ymd(2026, 4, 30), Period(2, TimeUnit::Months), R::Backward, true,
         {{"2025-10-30", "2025-10-31", "2025-12-31", "2026-02-28", "2026-04-30"}, {false, true, true, true}}},
        {ymd(2025, 1, 6), ymd(2025, 2, 10), Period(2, TimeUnit::Weeks), R::Forward, false,
         {{"2025-01-06", "2025-01-20", "2025-02-03", "2025-02-10"}, {true, true, false}}},
        {ymd(2025, 1, 1), ymd(2025, 1, 25), Period(10, TimeUnit::Days), R::Backward, false,
         {{"2025-01-01", "2025-01-05", "2025-01-15", "2025-01-25"}, {false, true, true}}},
        {ymd(2024, 2, 29), ymd(2028, 2, 29), Period(1, TimeUnit::Years), R::Forward, true,
         {{"2024-02-29", "2025-02-28", "2026-02-28", "2027-02-28", "2028-02-29"}, {true, true, true, true}}},
    };
    for (const Case& c : cases) {
        MakeSchedule builder(c.effective, c.termination);
        builder.tenor = c.tenor;
        builder.rule = c.rule;
        builder.end_of_month = c.end_of_month;
        expect_schedule(builder, c.expected);
    }
}

TEST(Schedule, TwentiethRules) {
    MakeSchedule cds(ymd(2025, 3, 10), ymd(2030, 6, 20));
    cds.tenor = Period(3, TimeUnit::Months);
    cds.rule = DateGenerationRule::CDS;
    cds.convention = BusinessDayConvention::Following;
    cds.termination_date_convention = BusinessDayConvention::Following;
    cds.with_calendar(Calendar::weekends_only());
    const Schedule s = cds.build().value();
    ASSERT_GE(s.dates.size(), 4u);
    // Under CDS the first date precedes the effective date: 10 March 2025 lies in the quarter that
    // began on 20 December 2024.
    EXPECT_EQ(s.dates[0], ymd(2024, 12, 20));
    EXPECT_EQ(s.dates[1], ymd(2025, 3, 20));
    EXPECT_EQ(s.dates[2], ymd(2025, 6, 20));
    EXPECT_EQ(s.dates[3], ymd(2025, 9, 22));  // the 20th is a Saturday
    EXPECT_EQ(s.dates.back(), ymd(2030, 6, 20));
    // From 20 December 2024 to 20 June 2030 is five and a half years, or 22 quarters, hence 23
    // dates.
    EXPECT_EQ(s.dates.size(), 23u);

    // Old CDS: the first twentieth is under 30 days away, so the next quarter's is used.
    MakeSchedule old(ymd(2025, 3, 1), ymd(2026, 3, 20));
    old.tenor = Period(3, TimeUnit::Months);
    old.rule = DateGenerationRule::OldCDS;
    // 20 March is only 19 days after 1 March, so the first period runs to 20 June. No calendar or
    // convention is set here, so Saturday 20 September stays where it is.
    expect_schedule(old, {{"2025-03-01", "2025-06-20", "2025-09-20", "2025-12-20", "2026-03-20"},
                          {false, true, true, true}});
}

TEST(Schedule, ThirdWednesday) {
    MakeSchedule imm(ymd(2025, 3, 19), ymd(2026, 3, 18));
    imm.tenor = Period(3, TimeUnit::Months);
    imm.rule = DateGenerationRule::ThirdWednesday;
    // Steps from the 19th overshoot the 18th, so the last period counts as a stub.
    expect_schedule(imm, {{"2025-03-19", "2025-06-18", "2025-09-17", "2025-12-17", "2026-03-18"},
                          {true, true, true, false}});
}

TEST(Schedule, Refusals) {
    struct Case {
        DateGenerationRule rule;
        Period tenor;
        Date first;
        Date next_to_last;
        bool end_of_month;
        const char* message;
    };
    using R = DateGenerationRule;
    const Period m6(6, TimeUnit::Months);
    const Date none = Date::null();
    // A null date leaves that stub date unset. The range checks exclude the ends: a first date on
    // the effective date is refused, and so is a next-to-last date on either end. 20 June 2025 is
    // a Friday, so ThirdWednesday rejects it. The tenor message shows the length without its unit.
    const Case cases[] = {
        {R::Backward, {-6, TimeUnit::Months}, none, none, false, "non positive tenor (-6)"},
        {R::CDS, m6, ymd(2025, 6, 20), none, false, "first date incompatible with date generation rule"},
        {R::Backward, m6, ymd(2025, 1, 15), none, false, "first date out of effective-termination date range"},
        {R::ThirdWednesday, m6, ymd(2025, 6, 20), none, false, "first date is not an IMM date"},
        {R::Twentieth, m6, none, ymd(2025, 6, 20), false, "next to last date incompatible with date generation rule"},
        {R::Forward, m6, none, ymd(2025, 1, 15), false, "next to last date out of effective-termination date range"},
        {R::Forward, m6, none, ymd(2026, 1, 15), false, "next to last date out of effective-termination date range"},
        {R::ThirdWednesday, m6, none, ymd(2025, 6, 20), false, "next to last date is not an IMM date"},
        {R::Twentieth, m6, none, none, true, "endOfMonth convention incompatible with date generation rule"},
    };
    for (const Case& c : cases) {
        MakeSchedule b(ymd(2025, 1, 15), ymd(2026, 1, 15));
        b.rule = c.rule;
        b.tenor = c.tenor;
        b.first_date = c.first;
        b.next_to_last_date = c.next_to_last;
        b.end_of_month = c.end_of_month;
        const Result<Schedule> r = b.build();
        ASSERT_FALSE(r.ok()) << c.message;
        EXPECT_EQ(r.error().to_string(), std::string("MakeSchedule error: ") + c.message);
    }
}

}  // namespace
}  // namespace corvane
