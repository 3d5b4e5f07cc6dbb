/*
 * Copies a shared active curve's pillars into a separate curve on plain numbers, refusing one
 * without pillars.
 */
#include "rates/elements/curve_element.hpp"

namespace corvane {

Result<DiscountTermStructure<double>> CurveElement::to_discount_term_structure(DayCounter day_counter) const {
    const auto pillars = borrow()->pillars();
    if (pillars.empty()) return CoreError::invalid_value("Curve has no nodes");
    std::vector<Date> dates;
    std::vector<double> values;
    for (const auto& [date, value] : pillars) {
        dates.push_back(date);
        // Only the value part is kept, so the new curve has no links to the tape.
        values.push_back(value.v());
    }
    return DiscountTermStructure<double>::create(std::move(dates), std::move(values), day_counter,
                                                 Interpolator::LogLinear, true);
}

}  // namespace corvane
