#include "time/daycounters/business252.hpp"

#include "time/calendar.hpp"

namespace corvane {

namespace {

// Immutable after its one initialisation; its table is shared by every call.
const Calendar& brazil_settlement() {
    static const Calendar calendar = Calendar::brazil(BrazilMarket::Settlement);
    return calendar;
}

}  // namespace

std::int64_t business252_day_count(Date start, Date end) {
    // Half-open, like the actual-day counters: a one-business-day period is 1/252.
    if (end < start) return -business252_day_count(end, start);
    return brazil_settlement().business_days_between(start, end, true, false);
}

}  // namespace corvane
