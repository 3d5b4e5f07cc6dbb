// CouponRate: the rate of a fixed coupon and of a fixed leg, with the frequency,
// compounding and day counter that turn it into growth over an accrual period.
#pragma once

#include "time/compounding.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/frequency.hpp"

namespace corvane {

template <class T>
struct CouponRate {
    T rate{};  // annual, as a decimal (0.05 is 5 %)
    Frequency frequency = Frequency::Annual;
    Compounding compounding = Compounding::Simple;
    DayCounter day_counter = DayCounter::Actual360;

    // The growth of one unit over year fraction t on the rate's value:
    // Simple 1 + r t, Compounded (1 + r/f)^(f t), Continuous exp(r t);
    // SimpleThenCompounded is simple up to t = 1/f, CompoundedThenSimple beyond it.
    double compound_factor(double t) const;
    double year_fraction(Date start, Date end) const { return corvane::year_fraction(day_counter, start, end); }
};

// The compound factor of a rate r over year fraction t (see CouponRate), on plain
// or active numbers.
template <class T>
T compound_factor(const T& r, Frequency frequency, Compounding compounding, double t);

// The interest that `notional` earns at rate r over year fraction t: notional x
// (compound factor - 1). Where the rate compounds simply over t this is exactly
// r x (t x notional).
template <class T>
T compound_interest(const T& r, Frequency frequency, Compounding compounding, double t, double notional);

}  // namespace corvane
