// Business days of the Brazilian settlement calendar between two dates, the count
// behind the Business252 day counter. Served from a table of cumulative business
// days built once, so a call is two look-ups rather than a walk over the period.
#pragma once

#include <cstdint>

#include "time/date.hpp"

namespace corvane {

// The number of business days d with start <= d < end, negated when end < start.
std::int64_t business252_day_count(Date start, Date end);

}  // namespace corvane
