/*
 * Checks coupon cashflows and derives new ones from a template, for plain and active numbers
 * alike. floating_coupon_template turns a spread and optional bounds into a template and checks
 * nothing itself; validate_coupon later rejects bad rates, spreads or bounds, walking a payoff
 * tree through validate_payoff_bounds. redate_coupon runs that check first, then copies the
 * template's terms onto a new notional and period. The shape in which the template nests its
 * bounds is the one the bounds check recognises, so the two must change together.
 */
#include "instruments/cashflows/cashflow.hpp"

#include <cmath>
#include <utility>

namespace corvane {

namespace {

// The two overloads let validate_coupon be written once for both number types.
bool is_finite(double x) { return std::isfinite(x); }
bool is_finite(const DualFwd& x) { return std::isfinite(x.v()); }

CoreError not_finite() { return CoreError::invalid_value("Coupon rates and spreads must be finite"); }

Date template_date() { return Date::from_ymd(1970, 1, 1); }

}  // namespace

Result<void> validate_payoff_bounds(const PayoffExpression& expression) {
    using Kind = PayoffExpression::Kind;
    switch (expression.kind()) {
        case Kind::Constant:
            if (!std::isfinite(expression.constant_value())) {
                return CoreError::invalid_value("Coupon payoff bounds must be finite");
            }
            return {};
        case Kind::Underlying: return {};
        default: break;
    }
    // Constant and Underlying have returned above, so the node is taken to have two operands and
    // both are dereferenced.
    const PayoffExpression& left = *expression.left();
    const PayoffExpression& right = *expression.right();
    // The kind tests run left to right, so left.right() is read only once left is known to be a
    // Min. Equal bounds pass and pin the rate. With cap 0.05, floor 0.06 and spread 0.01 the
    // constants are 0.04 and 0.05, and the floor is refused; the spread shifts both alike. A NaN
    // bound makes the comparison false and is caught by the recursion below.
    if (expression.kind() == Kind::Max && left.kind() == Kind::Min && right.kind() == Kind::Constant &&
        left.right()->kind() == Kind::Constant && right.constant_value() > left.right()->constant_value()) {
        return CoreError::invalid_value("Coupon floor cannot exceed cap");
    }
    CORVANE_TRY(validate_payoff_bounds(left));
    return validate_payoff_bounds(right);
}

template <class T>
Result<void> validate_coupon(const Cashflow<T>& cashflow) {
    if (const auto* fixed = std::get_if<FixedRateCoupon<T>>(&cashflow)) {
        if (!is_finite(fixed->rate.rate)) return not_finite();
        return {};
    }
    if (const auto* floating = std::get_if<FloatingRateCoupon<T>>(&cashflow)) {
        if (!is_finite(floating->spread())) return not_finite();
        return {};
    }
    if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<T>>(&cashflow)) {
        CORVANE_TRY(validate_payoff_bounds(embedded->payoff));
        if (!is_finite(embedded->spread)) return not_finite();
        return {};
    }
    return CoreError::invalid_value("Coupon schedules require coupon cashflows");
}

template <class T>
Result<Cashflow<T>> redate_coupon(const Cashflow<T>& coupon_template, double notional, Date accrual_start,
                                  Date accrual_end, Date payment_date,
                                  const std::optional<RateDefinition>& convention) {
    CORVANE_TRY(validate_coupon(coupon_template));
    // Payment on the accrual end date itself is allowed, an empty accrual period is not.
    if (!std::isfinite(notional) || !(notional > 0.0) || !(accrual_start < accrual_end) ||
        payment_date < accrual_end) {
        return CoreError::invalid_value("Invalid coupon notional or accrual period");
    }
    if (const auto* fixed = std::get_if<FixedRateCoupon<T>>(&coupon_template)) {
        CouponRate<T> rate = fixed->rate;
        // Only a fixed template uses the convention; for the other two kinds it is ignored without
        // an error.
        if (convention) {
            rate.frequency = convention->frequency;
            rate.compounding = convention->compounding;
            rate.day_counter = convention->day_counter;
        }
        return Cashflow<T>(FixedRateCoupon<T>{std::move(rate), notional, accrual_start, accrual_end, payment_date});
    }
    if (const auto* floating = std::get_if<FloatingRateCoupon<T>>(&coupon_template)) {
        FloatingRateCoupon<T> coupon(notional, floating->spread(), floating->market_index(), accrual_start,
                                     accrual_end, payment_date);
        // The constructor does not take the overnight conventions, so they are applied afterwards,
        // in a step that can fail.
        if (floating->overnight()) CORVANE_TRY(coupon.with_overnight_conventions(*floating->overnight()));
        return Cashflow<T>(std::move(coupon));
    }
    // std::get cannot throw here: validate_coupon let through three kinds, and the other two have
    // returned. The fixing starts absent, so one set on the template does not leak into the new
    // period.
    const auto& embedded = std::get<OptionEmbeddedCoupon<T>>(coupon_template);
    return Cashflow<T>(OptionEmbeddedCoupon<T>{std::nullopt, embedded.payoff, embedded.market_index, notional,
                                               embedded.spread, accrual_start, accrual_end, payment_date});
}

template <class T>
Cashflow<T> floating_coupon_template(MarketIndex index, T spread, std::optional<double> cap,
                                     std::optional<double> floor) {
    const Date date = template_date();
    if (!cap && !floor) return FloatingRateCoupon<T>(1.0, std::move(spread), std::move(index), date, date, date);
    // Read before spread is moved into the coupon below.
    const double s = value_of(spread);
    PayoffExpression payoff = PayoffExpression::underlying();
    // The cap goes in first, so the floor ends up outermost. With spread 0.01, cap 0.05 and floor
    // 0.02 the payoff is Max(Min(Underlying, 0.04), 0.01): a fixing of 0.06 gives 0.04, and adding
    // the spread gives the cap of 0.05.
    if (cap) payoff = PayoffExpression::min(std::move(payoff), PayoffExpression::constant(*cap - s));
    if (floor) payoff = PayoffExpression::max(std::move(payoff), PayoffExpression::constant(*floor - s));
    return OptionEmbeddedCoupon<T>{std::nullopt, std::move(payoff), std::move(index), 1.0, std::move(spread),
                                   date, date, date};
}

// The template bodies live in this source file, so each number type in use needs its own
// instantiation below.
#define CORVANE_INSTANTIATE_CASHFLOW(T)                                                                          \
    template Result<void> validate_coupon(const Cashflow<T>&);                                                   \
    template Result<Cashflow<T>> redate_coupon(const Cashflow<T>&, double, Date, Date, Date,                     \
                                               const std::optional<RateDefinition>&);                            \
    template Cashflow<T> floating_coupon_template(MarketIndex, T, std::optional<double>, std::optional<double>);

CORVANE_INSTANTIATE_CASHFLOW(double)
CORVANE_INSTANTIATE_CASHFLOW(DualFwd)

#undef CORVANE_INSTANTIATE_CASHFLOW

}  // namespace corvane
