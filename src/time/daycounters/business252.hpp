// Business days of the Brazilian settlement calendar between two dates, the count
// behind the Business252 day counter. The calendar's precomputed table of
// cumulative business days answers it with two look-ups, not a walk per call.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

// The number of business days d with start <= d < end, negated when end < start
// (then counted over end <= d < start). Equal dates give 0.
std::int64_t business252_day_count(Date start, Date end);

}  // namespace corvane
