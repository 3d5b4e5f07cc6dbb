/*
 * Turns an annual rate into growth or interest over a year fraction. Both free functions first ask
 * form_over which form the rate takes over that time, so they switch at the same point, and the
 * member function forwards to the free one.
 */
#include "instruments/cashflows/coupon_rate.hpp"

#include <cmath>

#include "ad/forward.hpp"

namespace corvane {

namespace {

// Simple, Compounded or Continuous: the form the rate takes over t. The mixed
// conventions switch at one period, t = 1/f.
Compounding form_over(Compounding compounding, double f, double t) {
    // With f = 2 the switch is at t = 0.5, and exactly there each mixed convention still uses its
    // first form.
    switch (compounding) {
        case Compounding::SimpleThenCompounded: return t <= 1.0 / f ? Compounding::Simple : Compounding::Compounded;
        case Compounding::CompoundedThenSimple: return t > 1.0 / f ? Compounding::Simple : Compounding::Compounded;
        default: return compounding;
    }
}

double periods_per_year(Frequency frequency) { return static_cast<double>(static_cast<std::int16_t>(frequency)); }

}  // namespace

template <class T>
T compound_factor(const T& r, Frequency frequency, Compounding compounding, double t) {
    using std::exp;
    using std::pow;
    const double f = periods_per_year(frequency);
    switch (form_over(compounding, f, t)) {
        case Compounding::Compounded: return pow(1.0 + r / f, f * t);
        case Compounding::Continuous: return exp(r * t);
        default: return 1.0 + r * t;
    }
}

template <class T>
T compound_interest(const T& r, Frequency frequency, Compounding compounding, double t, double notional) {
    // Multiplying directly avoids the rounding of adding 1 and subtracting it again: 0.04 over 0.5
    // on 1,000,000 earns 20,000.
    if (form_over(compounding, periods_per_year(frequency), t) == Compounding::Simple) return r * (t * notional);
    return (compound_factor(r, frequency, compounding, t) - 1.0) * notional;
}

template double compound_factor(const double&, Frequency, Compounding, double);
template DualFwd compound_factor(const DualFwd&, Frequency, Compounding, double);
template double compound_interest(const double&, Frequency, Compounding, double, double);
template DualFwd compound_interest(const DualFwd&, Frequency, Compounding, double, double);

template <class T>
double CouponRate<T>::compound_factor(double t) const {
    // The qualifier is needed because the member's name hides the free function.
    return corvane::compound_factor(value_of(rate), frequency, compounding, t);
}

template struct CouponRate<double>;
template struct CouponRate<DualFwd>;

}  // namespace corvane
