#include "pricers/fixedincome/bond_records.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include "foundation/text/float_text.hpp"

namespace corvane {

Result<void> check_bond_anchor(BondPricingAnchor::Kind kind, double value) {
    static constexpr const char* names[] = {"CleanPrice", "DirtyPrice", "ZSpread", "OAS"};
    const std::string given = std::string(names[static_cast<std::size_t>(kind)]) + " " + message_float(value);
    if (!std::isfinite(value)) return CoreError::invalid_value("Bond pricing anchor must be finite, got " + given);
    if ((kind == BondPricingAnchor::Kind::CleanPrice || kind == BondPricingAnchor::Kind::DirtyPrice) && value <= 0.0) {
        return CoreError::invalid_value(
            "Clean and dirty bond prices must be positive (a price per the bond's units), got " + given);
    }
    return {};
}

template <class T>
Result<T> discounted_value_at_spread(const CallableBondInputs<T>& inputs, const T& spread) {
    using std::exp;
    const Date v = inputs.valuation_date;
    const T at_valuation = CORVANE_TRY(inputs.discount_curve->discount_factor(v));
    // Written as a negated test so that a NaN factor fails too.
    if (!(value_of(at_valuation) > 0.0)) {
        return CoreError::invalid_value("Discount factor at valuation date must be positive");
    }
    T sum(0.0);
    for (const auto& [amount, date] : inputs.cashflows) {
        const double t = year_fraction(inputs.day_counter, v, date);
        const T at_payment = CORVANE_TRY(inputs.discount_curve->discount_factor(date));
        sum = sum + exp(-spread * t) * amount * (at_payment / at_valuation);
    }
    return sum;
}

template Result<double> discounted_value_at_spread<double>(const CallableBondInputs<double>&, const double&);
template Result<DualFwd> discounted_value_at_spread<DualFwd>(const CallableBondInputs<DualFwd>&, const DualFwd&);

}  // namespace corvane
