/*
 * Converts a time on the model's axis into the curve's own time and then reads the curve at it.
 * Both time-based reads go through curve_time, which returns the time unchanged when the two axes
 * agree and otherwise turns it into a possibly fractional number of days from the model's
 * reference date, by a product or by a search. Those days are then measured with the curve's day
 * counter, linearly between neighbouring dates.
 */
#include "models/curve_on_model_axis.hpp"

#include <cmath>

namespace corvane {

namespace {

// Days per year of an axis that counts days alone; 0 for the others.
double days_per_year(DayCounter day_counter) {
    switch (day_counter) {
        case DayCounter::Actual365: return 365.0;
        case DayCounter::Actual360: return 360.0;
        // Zero makes curve_time search for the day instead of multiplying.
        default: return 0.0;
    }
}

}  // namespace

template <class N>
double CurveOnModelAxis<N>::curve_time(double t) const {
    const Date curve_reference = curve_->reference_date();
    const DayCounter curve_counter = curve_->day_counter();
    if (curve_counter == day_counter_ && curve_reference == reference_) return t;
    const auto curve_time_at = [&](double days) {
        // Floor, not truncation, keeps the fraction in [0, 1) before the reference date too: -0.25
        // days gives day -1 and fraction 0.75.
        const double whole = std::floor(days);
        const Date day = reference_.add_days(static_cast<std::int32_t>(whole));
        const double at = year_fraction(curve_counter, curve_reference, day);
        if (days == whole) return at;
        const double next = year_fraction(curve_counter, curve_reference, reference_.add_days(static_cast<std::int32_t>(whole) + 1));
        return at + (days - whole) * (next - at);
    };
    if (const double per_year = days_per_year(day_counter_); per_year > 0.0) return curve_time_at(t * per_year);
    // An axis that does not count days: the day whose model time brackets t.
    std::int32_t low = -1, high = 1;
    while (year_fraction(day_counter_, reference_, reference_.add_days(high)) <= t && high < (1 << 24)) high *= 2;
    while (year_fraction(day_counter_, reference_, reference_.add_days(low)) > t && low > -(1 << 24)) low *= 2;
    // Once the ends bracket t, halving keeps time(low) <= t < time(high), so of several dates
    // sharing a time the latest becomes low.
    while (high - low > 1) {
        const std::int32_t middle = low + (high - low) / 2;
        (year_fraction(day_counter_, reference_, reference_.add_days(middle)) <= t ? low : high) = middle;
    }
    const double t_low = year_fraction(day_counter_, reference_, reference_.add_days(low));
    const double t_high = year_fraction(day_counter_, reference_, reference_.add_days(high));
    const double fraction = t_high > t_low ? (t - t_low) / (t_high - t_low) : 0.0;
    return curve_time_at(static_cast<double>(low) + fraction);
}

template <class N>
Result<N> CurveOnModelAxis<N>::discount_factor_from_time(double t) const {
    return curve_->discount_factor_from_time(curve_time(t));
}

template <class N>
Result<N> CurveOnModelAxis<N>::forward_rate_from_time(double t1, double t2) const {
    const N p1 = CORVANE_TRY(discount_factor_from_time(t1));
    const N p2 = CORVANE_TRY(discount_factor_from_time(t2));
    // A simple rate over the model's year fraction, not the curve's; t1 and t2 must differ.
    return (p1 / p2 - 1.0) / N(t2 - t1);
}

template class CurveOnModelAxis<double>;
template class CurveOnModelAxis<DualFwd>;

}  // namespace corvane
