// Issuer-call windows of a callable bond: the issuer may call on any day from
// `start_date` through `end_date` (both inclusive; a one-day window on
// `start_date` when `end_date` is unset) at `strike` per the bond's `units` of
// outstanding notional, a coupon or amortisation paid that day not included.
#pragma once

#include <optional>
#include <vector>

#include "foundation/errors/result.hpp"
#include "time/date.hpp"

namespace corvane {

struct CallScheduleEntry {
    Date start_date;
    std::optional<Date> end_date;
    double strike = 0.0;

    // `end_date` when set, else `start_date`.
    Date effective_end() const { return end_date.value_or(start_date); }
};

// InvalidValue "Bond call window end date must not precede its start date", then
// "Bond call strike must be finite and positive, got <strike>".
Result<void> validate_bond_call_window(const CallScheduleEntry& entry);

// A call strike is a price per `units` of face (par is `units`). One below a tenth
// or above ten times the units was given per another base: InvalidValue "Bond call
// strike of <strike> is far from the bond's units of <units>: a strike is a price per
// <units> of face (<units> calls at par)", then "; given per <base> of face it is
// <strike in units>" where reading it per 1 or per 100 of face (a small strike per 1
// first) lands within a factor of two of par, else "; neither reading fits: per
// <units> of face it is <strike> and per <base> of face <strike in units> ..., all
// far from par".
Result<void> check_call_strike_scale(const CallScheduleEntry& entry, double units);

// On a schedule sorted by start date: whether some window ends on or after the day
// the next one starts.
bool call_windows_overlap(const std::vector<CallScheduleEntry>& sorted_windows);

}  // namespace corvane
