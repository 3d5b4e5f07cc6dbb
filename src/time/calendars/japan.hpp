// Japan calendar: national holidays (with the equinox formulas), the year-end
// closing, citizens' holidays between two national holidays, and substitute
// holidays after a Sunday holiday.
#pragma once

#include "time/date.hpp"

namespace corvane {

bool japan_is_national_holiday(Date date);
bool japan_is_business_day(Date date);

}  // namespace corvane
