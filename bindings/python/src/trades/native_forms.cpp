/*
 * Decides whether two sets of Trade settings may share one converted form, which is how
 * NativeForms::find picks a kept entry. A settings field that a conversion reads must be compared
 * here, or a form made from other inputs would be served.
 */
#include "trades/native_forms.hpp"

#include <bit>
#include <cstdint>

namespace corvane::py::trades {

namespace {

// Bits are compared because == would never match a NaN with itself, so its form would be converted
// anew each time; 0.0 and -0.0 count as different.
bool same_number(double a, double b) { return std::bit_cast<std::uint64_t>(a) == std::bit_cast<std::uint64_t>(b); }

// Two empty values match; an empty one never matches a number, not even 0.0.
bool same_number(const std::optional<double>& a, const std::optional<double>& b) {
    return a.has_value() == b.has_value() && (!a || same_number(*a, *b));
}

bool same_anchor(const std::optional<BondPricingAnchor>& a, const std::optional<BondPricingAnchor>& b) {
    return a.has_value() == b.has_value() && (!a || (a->kind == b->kind && same_number(a->value, b->value)));
}

}  // namespace

bool same_settings(const TradeSettings& a, const TradeSettings& b) {
    return same_number(a.notional, b.notional) && same_number(a.domestic_notional, b.domestic_notional) &&
           same_number(a.foreign_notional, b.foreign_notional) && same_number(a.num_contracts, b.num_contracts) &&
           a.side == b.side && a.trade_date == b.trade_date && same_anchor(a.pricing_anchor, b.pricing_anchor) &&
           a.settlement_date == b.settlement_date && a.spread_day_counter == b.spread_day_counter;
}

}  // namespace corvane::py::trades
