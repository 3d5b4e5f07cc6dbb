/*
 * Builds a zero-rate curve from dated rates and answers rate, discount factor and forward
 * look-ups. Both factories validate through create, which also turns the dates into times.
 * Look-ups form a chain: a date becomes a time, zero_rate interpolates, discount_factor_from_time
 * inverts the growth at that rate, and the forward methods divide two discount factors. An error
 * anywhere ends the chain and is returned.
 */
#include "rates/yieldtermstructure/zero_rate_curve.hpp"

#include <cmath>

#include "rates/yieldtermstructure/compounding_conversion.hpp"
#include "rates/yieldtermstructure/curve_interpolation.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

template <class N>
Result<ZeroRateCurve<N>> ZeroRateCurve<N>::create(Date reference_date, std::vector<Date> dates,
                                                  std::vector<N> rates, RateDefinition rate_definition,
                                                  Interpolator interpolator, bool enable_extrapolation) {
    if (dates.empty() || dates.size() != rates.size())
        return CoreError::invalid_value("Zero curve needs matching non-empty dates and rates");
    bool increasing = !(dates[0] < reference_date);
    for (std::size_t i = 1; i < dates.size(); ++i) increasing = increasing && dates[i - 1] < dates[i];
    if (!increasing)
        return CoreError::invalid_value("Zero curve dates must increase strictly from the reference date");
    for (const N& rate : rates)
        if (!std::isfinite(value_of(rate))) return CoreError::invalid_value("Zero curve rates must be finite");
    // Called for its error alone: a compounding and frequency pair it refuses fails here, not at
    // the first look-up.
    CORVANE_TRY(compounding_periods_per_year(rate_definition.compounding, rate_definition.frequency));
    // Log-linear interpolation reads the logarithms of the rates.
    if (interpolator == Interpolator::LogLinear)
        for (const N& rate : rates)
            if (!(value_of(rate) > 0.0))
                return CoreError::invalid_value("A LogLinear zero curve needs positive rates");

    ZeroRateCurve curve;
    curve.times_.reserve(dates.size());
    // Uses the same day counter as discount_factor, so a look-up at a pillar date lands exactly on
    // its knot.
    for (Date d : dates) curve.times_.push_back(year_fraction(rate_definition.day_counter, reference_date, d));
    // Increasing dates can still share a time: a 30/360 count may put the 30th and 31st at one
    // point, leaving a zero-width interval to interpolate over.
    for (std::size_t i = 1; i < curve.times_.size(); ++i)
        if (curve.times_[i] <= curve.times_[i - 1])
            return CoreError::invalid_value("Zero curve pillar times must increase strictly");
    curve.dates_ = std::move(dates);
    curve.rates_ = std::move(rates);
    curve.rate_definition_ = rate_definition;
    curve.reference_date_ = reference_date;
    curve.enable_extrapolation_ = enable_extrapolation;
    curve.interpolator_ = interpolator;
    return curve;
}

template <class N>
Result<ZeroRateCurve<N>> ZeroRateCurve<N>::from_curve_data(const ZeroRateCurveData& data) requires plain
{
    ZeroRateCurve curve = CORVANE_TRY(create(data.reference_date, data.dates, data.rates, data.rate_definition,
                                             data.interpolator, data.enable_extrapolation));
    if (data.pillar_labels) {
        if (data.pillar_labels->size() != curve.rates_.size())
            return CoreError::invalid_value("Zero curve needs one label per pillar");
        curve.pillar_labels_ = data.pillar_labels;
    }
    return curve;
}

template <class N>
Result<N> ZeroRateCurve<N>::zero_rate(double t) const {
    if (!std::isfinite(t) || t < 0.0)
        return CoreError::invalid_value("Zero curve time must be finite and non-negative");
    if (!enable_extrapolation_ && (t < times_.front() || t > times_.back()))
        return CoreError::interpolation("Zero curve extrapolation is disabled");
    // A lone pillar leaves nothing to interpolate between; its rate holds at every time the range
    // check let through, which without extrapolation is the pillar's own time.
    if (rates_.size() == 1) return rates_[0];
    if constexpr (plain) {
        return interpolate(interpolator_, t, times_, rates_, enable_extrapolation_);
    } else {
        // Times are constants: the derivatives read are the rates' alone.
        std::vector<DualFwd> knots(times_.begin(), times_.end());
        return interpolate(interpolator_, DualFwd(t), knots, rates_, enable_extrapolation_);
    }
}

template <class N>
Result<double> ZeroRateCurve<N>::discount_factor_from_time(double t) const requires plain
{
    // The factor at time zero is 1 whatever the rate. Answering here also skips the range check,
    // which would refuse 0 when the first pillar lies later and extrapolation is off.
    if (t == 0.0) return 1.0;
    const double rate = CORVANE_TRY(zero_rate(t));
    const double growth =
        CORVANE_TRY(compound_growth(rate, rate_definition_.compounding, rate_definition_.frequency, t));
    // Infinite growth would give 0 and zero growth infinity; refusing both, and negative factors,
    // lets the forward methods divide by the result.
    const double df = 1.0 / growth;
    if (!std::isfinite(df) || !(df > 0.0))
        return CoreError::invalid_value("Zero curve discount factor must be finite and positive");
    return df;
}

template <class N>
Result<double> ZeroRateCurve<N>::discount_factor(Date date) const requires plain
{
    return discount_factor_from_time(year_fraction(rate_definition_.day_counter, reference_date_, date));
}

template <class N>
Result<double> ZeroRateCurve<N>::forward_rate_from_time(double t1, double t2) const requires plain
{
    if (t1 > t2) return CoreError::invalid_value("Forward end time must not precede its start");
    const double df1 = CORVANE_TRY(discount_factor_from_time(t1));
    // Equal or nearly equal times would divide by zero or rounding noise below, so the end moves
    // to 1e-8 past the start.
    if (std::fabs(t2 - t1) < 1e-14) t2 = t1 + 1e-8;
    const double df2 = CORVANE_TRY(discount_factor_from_time(t2));
    // Simple rate over the span: factors 0.99 and 0.96 at times 1 and 1.5 give (1.03125 - 1) / 0.5
    // = 0.0625.
    return (df1 / df2 - 1.0) / (t2 - t1);
}

template <class N>
Result<double> ZeroRateCurve<N>::forward_rate(Date start, Date end, const RateDefinition& definition) const
    requires plain
{
    if (!(start < end)) return CoreError::invalid_value("Forward end date must follow its start");
    const double df1 = CORVANE_TRY(discount_factor(start));
    const double df2 = CORVANE_TRY(discount_factor(end));
    const DayCounter dc = definition.day_counter;
    // The growth df1 / df2 is restated as a rate with the caller's day counter and compounding,
    // while the curve's own day counter placed the factors in time.
    const ImpliedRate<double> implied = CORVANE_TRY(implied_rate_from_compound_factor(
        df1 / df2, dc, definition.compounding, definition.frequency, year_fraction(dc, start, end)));
    return implied.rate;
}

template class ZeroRateCurve<double>;
template class ZeroRateCurve<DualFwd>;

}  // namespace corvane
