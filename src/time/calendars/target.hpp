// TARGET: the euro-area settlement calendar.
#pragma once

#include "time/date.hpp"

namespace corvane {

bool target_is_business_day(Date date);

}  // namespace corvane
