/*
 * Guards the market quote that pins a bond and values cashflows at a spread. One check refuses a
 * non-finite anchor or a price at or below zero; the other refuses a price that looks quoted per
 * the wrong face amount. The discounting template takes its curve and flows from the inputs record
 * and returns curve errors as they come. Nothing here keeps state between calls.
 */
#include "pricers/fixedincome/bond_records.hpp"

#include <cmath>
#include <cstddef>
#include <string>

#include "foundation/text/float_text.hpp"

namespace corvane {

Result<void> check_bond_anchor(BondPricingAnchor::Kind kind, double value) {
    static constexpr const char* names[] = {"CleanPrice", "DirtyPrice", "ZSpread", "OAS"};
    // The kind's numeric value indexes the table, so its entries must stay in the order of the
    // Kind enumerators.
    const std::string given = std::string(names[static_cast<std::size_t>(kind)]) + " " + message_float(value);
    if (!std::isfinite(value)) return CoreError::invalid_value("Bond pricing anchor must be finite, got " + given);
    if ((kind == BondPricingAnchor::Kind::CleanPrice || kind == BondPricingAnchor::Kind::DirtyPrice) && value <= 0.0) {
        return CoreError::invalid_value(
            "Clean and dirty bond prices must be positive (a price per the bond's units), got " + given);
    }
    return {};
}

namespace {

// From 2 to 5,000 per 100: room for a defaulted bond's price and for a long bond far
// above par, while a price per 1 of face (or per 100 on a bond of units 1) lies outside.
bool price_near_units(double price, double units) { return !(price < units / 50.0) && !(price > units * 50.0); }

}  // namespace

Result<void> check_anchor_price_scale(const BondPricingAnchor& anchor, double units) {
    const bool clean = anchor.kind == BondPricingAnchor::Kind::CleanPrice;
    if (!clean && anchor.kind != BondPricingAnchor::Kind::DirtyPrice) return {};
    if (price_near_units(anchor.value, units)) return {};
    // A price of 0.985 on units of 100 is below 2, so it is reread per 1 of face as 98.5, which is
    // in range and joins the message as a hint.
    const double base = anchor.value < units ? 1.0 : 100.0;
    const double read = anchor.value / base * units;
    const std::string par = message_float(units);
    std::string message = std::string("Bond ") + (clean ? "clean" : "dirty") + " price of " +
                          message_float(anchor.value) + " is far from the bond's units of " + par +
                          ": a price is per " + par + " of face (" + par + " is par)";
    if (price_near_units(read, units))
        message += "; given per " + message_float(base) + " of face it is " + message_float(read);
    return CoreError::invalid_value(std::move(message));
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
        // With a spread of 0.01, t = 2, an amount of 100 and a curve ratio of 0.95, the term is
        // 0.9802 x 95, about 93.12.
        sum = sum + exp(-spread * t) * amount * (at_payment / at_valuation);
    }
    return sum;
}

// The template body is visible only in this source file, so a further number type needs its own
// instantiation here.
template Result<double> discounted_value_at_spread<double>(const CallableBondInputs<double>&, const double&);
template Result<DualFwd> discounted_value_at_spread<DualFwd>(const CallableBondInputs<DualFwd>&, const DualFwd&);

}  // namespace corvane
