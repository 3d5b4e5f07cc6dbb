/*
 * Reads discount factors and forward rates off one solved curve, and guards or fills in its
 * optional result lists. A date becomes a time on the curve's day counter, the interpolator turns
 * that into a discount factor, and two such factors give a forward rate.
 */
#include "rates/bootstrapping/bootstrapped_curve.hpp"

#include "rates/yieldtermstructure/compounding_conversion.hpp"
#include "rates/yieldtermstructure/curve_interpolation.hpp"

namespace corvane {

Result<double> BootstrappedCurve::discount_factor(Date date) const {
    return interpolate_discount_factor(interpolator, year_fraction(day_counter, reference_date, date), pillar_times,
                                       discount_factors, true);
}

Result<double> BootstrappedCurve::forward_rate(Date start, Date end, const RateDefinition& definition) const {
    // The curve's day counter places both dates on the curve, while the rate accrues on the
    // definition's day counter, so the two may measure the same period differently.
    const double df1 = CORVANE_TRY(discount_factor(start));
    const double df2 = CORVANE_TRY(discount_factor(end));
    return forward_rate_from(df1, df2, start, end, definition);
}

Result<double> BootstrappedCurve::forward_rate_from(double df_start, double df_end, Date start, Date end,
                                                    const RateDefinition& definition) {
    // The ratio is the growth over the period: factors 0.99 and 0.98 give about 1.0102, which over
    // half a year is about 2.04% simply compounded.
    const ImpliedRate<double> implied = CORVANE_TRY(implied_rate_from_compound_factor(
        df_start / df_end, definition.day_counter, definition.compounding, definition.frequency,
        year_fraction(definition.day_counter, start, end)));
    return implied.rate;
}

Result<Traced> BootstrappedCurve::forward_rate_from(const Traced& df_start, const Traced& df_end, Date start,
                                                    Date end, const RateDefinition& definition) {
    // Same formula as the plain overload, on traced factors so that derivatives reach both; change
    // the two together or values and derivatives drift apart.
    const ImpliedRate<Traced> implied = CORVANE_TRY(implied_rate_from_compound_factor(
        df_start / df_end, definition.day_counter, definition.compounding, definition.frequency,
        year_fraction(definition.day_counter, start, end)));
    return implied.rate;
}

Result<std::vector<DualFwd>> BootstrappedCurve::require_pillar_values() const {
    if (!pillar_values) return CoreError::invalid_value("Pillar values not set");
    return *pillar_values;
}

Result<std::vector<DualFwd>> BootstrappedCurve::require_output_discount_factors() const {
    if (!output_discount_factors) return CoreError::invalid_value("Output discount factors not set");
    return *output_discount_factors;
}

std::vector<std::string> BootstrappedCurve::pillar_labels_or_blank() const {
    if (pillar_labels) return *pillar_labels;
    if (pillar_values) return std::vector<std::string>(pillar_values->size());
    return {};
}

BootstrappedCurve BootstrappedCurve::with_pillar_labels(std::vector<std::string> labels) && {
    pillar_labels = std::move(labels);
    // Moves the whole record out, so callers must continue with the returned curve.
    return std::move(*this);
}

BootstrappedCurve BootstrappedCurve::with_jacobian(std::vector<std::vector<double>> rows) && {
    jacobian = std::move(rows);
    return std::move(*this);
}

}  // namespace corvane
