/*
 * Checks the names and codes of the small convention enums and the period that belongs to a
 * frequency. One template drives the name checks: it sends each listed value through name() and
 * the parser passed to it, then tries one bad text and compares the whole error. The lists are
 * written out by hand, so a new variant is covered only once it is added here.
 */
#include <gtest/gtest.h>

#include "foundation/errors/internal_fault.hpp"
#include "time/business_day_convention.hpp"
#include "time/date_generation_rule.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {
namespace {

// Every variant's name parses back to it; anything else is refused verbatim.
template <class E>
void expect_round_trip(std::initializer_list<E> all, Result<E> (*from_str)(std::string_view),
                       const std::string& bad, const std::string& message) {
    for (E e : all) EXPECT_EQ(from_str(name(e)).value(), e) << name(e);
    const Result<E> r = from_str(bad);
    // A failed ASSERT returns from this helper only; the calling test goes on with its next enum.
    ASSERT_FALSE(r.ok());
    EXPECT_EQ(r.error().to_string(), "Invalid value error: " + message);
}

TEST(Conventions, NamesParseBack) {
    using F = Frequency;
    expect_round_trip({F::NoFrequency, F::Once, F::Annual, F::Semiannual, F::EveryFourthMonth, F::Quarterly,
                       F::Bimonthly, F::Monthly, F::EveryFourthWeek, F::Biweekly, F::Weekly, F::Daily,
                       F::OtherFrequency},
                      frequency_from_str, "quarterly", "Invalid frequency: 'quarterly'");
    using C = BusinessDayConvention;
    expect_round_trip({C::Following, C::ModifiedFollowing, C::Preceding, C::ModifiedPreceding, C::Unadjusted,
                       C::HalfMonthModifiedFollowing, C::Nearest},
                      business_day_convention_from_str, " Following", "Invalid business day convention: ' Following'");
    using R = DateGenerationRule;
    expect_round_trip({R::Backward, R::Forward, R::Zero, R::ThirdWednesday, R::ThirdWednesdayInclusive, R::Twentieth,
                       R::TwentiethIMM, R::OldCDS, R::CDS, R::CDS2015},
                      date_generation_rule_from_str, "cds", "Invalid date generation rule: 'cds'");
    using D = DayCounter;
    expect_round_trip({D::Actual360, D::Actual365, D::Thirty360, D::Thirty360US, D::ActualActual, D::Business252},
                      day_counter_from_str, "actual360", "Invalid day counter: 'actual360'");

    // A frequency's code is the number of times per year, not the length in months: every fourth
    // month is 3 and bimonthly is 6. The other two codes are zero-based positions in the lists
    // above, the sixth and the tenth.
    EXPECT_EQ(static_cast<int>(frequency_from_str("EveryFourthMonth").value()), 3);
    EXPECT_EQ(static_cast<int>(frequency_from_str("Bimonthly").value()), 6);
    EXPECT_EQ(static_cast<int>(business_day_convention_from_str("HalfMonthModifiedFollowing").value()), 5);
    EXPECT_EQ(static_cast<int>(date_generation_rule_from_str("CDS2015").value()), 9);
}

TEST(Conventions, FrequencyPeriods) {
    struct Case {
        Frequency frequency;
        Period period;
    };
    // NoFrequency and Once both have length zero but different units. Four weeks stays in weeks
    // and is not turned into a month.
    const Case cases[] = {
        {Frequency::NoFrequency, {0, TimeUnit::Days}},      {Frequency::Once, {0, TimeUnit::Years}},
        {Frequency::Annual, {1, TimeUnit::Years}},          {Frequency::Semiannual, {6, TimeUnit::Months}},
        {Frequency::EveryFourthMonth, {4, TimeUnit::Months}}, {Frequency::Quarterly, {3, TimeUnit::Months}},
        {Frequency::Bimonthly, {2, TimeUnit::Months}},      {Frequency::Monthly, {1, TimeUnit::Months}},
        {Frequency::EveryFourthWeek, {4, TimeUnit::Weeks}}, {Frequency::Biweekly, {2, TimeUnit::Weeks}},
        {Frequency::Weekly, {1, TimeUnit::Weeks}},          {Frequency::Daily, {1, TimeUnit::Days}},
    };
    for (const Case& c : cases) EXPECT_EQ(to_period(c.frequency), c.period) << c.frequency;
    // OtherFrequency has a name that parses, but no period matches it, so asking for one throws.
    EXPECT_THROW(to_period(Frequency::OtherFrequency), InternalFault);
}

}  // namespace
}  // namespace corvane
