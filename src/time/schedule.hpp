// Schedule generation: MakeSchedule collects the settings of a coupon schedule
// (effective and termination dates, tenor, calendar, conventions, rule, optional
// irregular first and last periods) and `build` lays out the dates, moves them onto
// business days and flags each period as regular or not.
#pragma once

#include <vector>

#include "foundation/errors/result.hpp"
#include "time/business_day_convention.hpp"
#include "time/calendar.hpp"
#include "time/date.hpp"
#include "time/date_generation_rule.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"

namespace corvane {

struct Schedule {
    std::vector<Date> dates;        // ascending
    std::vector<bool> is_regular;   // flag i: the period from dates[i] to dates[i + 1]
    Calendar calendar;
    Period tenor;                   // 0Y for the Zero rule
    Date first_date;                // Date::null() when not set
    Date next_to_last_date;         // Date::null() when not set
    bool end_of_month = false;
    BusinessDayConvention convention = BusinessDayConvention::Unadjusted;
    BusinessDayConvention termination_date_convention = BusinessDayConvention::Unadjusted;
    DateGenerationRule rule = DateGenerationRule::Backward;
};

struct MakeSchedule {
    Date effective_date;
    Date termination_date;
    Period tenor{0, TimeUnit::Days};
    Calendar calendar;  // NullCalendar
    BusinessDayConvention convention = BusinessDayConvention::Unadjusted;
    BusinessDayConvention termination_date_convention = BusinessDayConvention::Unadjusted;
    DateGenerationRule rule = DateGenerationRule::Backward;
    bool end_of_month = false;
    Date first_date;         // end of an irregular first period; Date::null() = not set
    Date next_to_last_date;  // start of an irregular last period; Date::null() = not set

    MakeSchedule(Date effective, Date termination) : effective_date(effective), termination_date(termination) {}

    MakeSchedule& with_calendar(Calendar value);
    // The frequency's period becomes the tenor; OtherFrequency is an internal fault.
    MakeSchedule& with_frequency(Frequency frequency);

    // Every failure is a MakeSchedule error. An effective date after the
    // termination date is not one: the result has a single date.
    Result<Schedule> build() const;
};

}  // namespace corvane
