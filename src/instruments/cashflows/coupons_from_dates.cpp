/*
 * Builds the coupons of a leg from a list of dates and one notional per period, appending them to
 * the caller's list. Each builder first checks the list sizes, then checks the terms the coupons
 * share once, and only then appends, so a failed check leaves the list as it was. Floating and
 * option-embedded coupons go through one common path, where the presence of a bound decides the
 * kind; fixed coupons have their own loop. Single coupons and the stretching of a short notional
 * list are handled separately.
 */
#include "instruments/cashflows/coupons_from_dates.hpp"

#include <utility>

namespace corvane {

namespace {

Result<void> check_dates_and_notionals(const std::vector<Date>& dates, const std::vector<double>& notionals) {
    // Dates are period boundaries, so three dates go with two notionals. An empty date list
    // already fails here, which leaves the next test to catch a single date with no notionals.
    // Past both tests there is at least one period, and the builders index the first elements on
    // that ground.
    if (dates.size() != notionals.size() + 1) {
        return CoreError::invalid_value("Dates and notionals must have the same length");
    }
    if (dates.size() < 2) return CoreError::invalid_value("Dates must have at least two elements");
    return {};
}

// The checked template of a leg's floating coupons: every coupon of a leg shares
// its index, spread and bounds, so one check stands for all of them.
template <class T>
Result<Cashflow<T>> checked_floating_template(const MarketIndex& index, const T& spread,
                                              std::optional<double> floor, std::optional<double> cap) {
    // The template gets only the spread's plain value, as it serves for checking and for its
    // payoff; the coupons take the caller's own spread. Mind the argument order: floor comes
    // before cap in this function but after it in floating_coupon_template, and as both have the
    // same type the compiler would not notice a swap.
    Cashflow<T> coupon_template = floating_coupon_template<T>(index, T(value_of(spread)), cap, floor);
    CORVANE_TRY(validate_coupon(coupon_template));
    return coupon_template;
}

template <class T>
Cashflow<T> coupon_from_template(const Cashflow<T>& coupon_template, double notional, const MarketIndex& index,
                                 const T& spread, Date accrual_start, Date accrual_end, Date payment_date) {
    // Only the kind and the payoff come from the template, whose notional and dates are
    // placeholders.
    if (const auto* embedded = std::get_if<OptionEmbeddedCoupon<T>>(&coupon_template)) {
        return Cashflow<T>(OptionEmbeddedCoupon<T>{std::nullopt, embedded->payoff, index, notional, spread,
                                                   accrual_start, accrual_end, payment_date});
    }
    return Cashflow<T>(FloatingRateCoupon<T>(notional, spread, index, accrual_start, accrual_end, payment_date));
}

// Each coupon is made in its place in the list.
template <class T>
Result<void> coupons_from_template(std::vector<Cashflow<T>>& cashflows, const std::vector<Date>& dates,
                                   const std::vector<double>& notionals, const MarketIndex& index, const T& spread,
                                   std::optional<double> floor, std::optional<double> cap) {
    // Checked before the list is touched. The template must also outlive the loop, because
    // embedded points into it.
    const Cashflow<T> coupon_template = CORVANE_TRY(checked_floating_template(index, spread, floor, cap));
    // Counts the flows already in the list, since the new coupons are added behind them.
    cashflows.reserve(cashflows.size() + notionals.size());
    const auto* embedded = std::get_if<OptionEmbeddedCoupon<T>>(&coupon_template);
    for (std::size_t i = 0; i < notionals.size(); ++i) {
        // Period i runs from dates[i] to dates[i + 1] and pays on its end date, so neighbouring
        // periods share a boundary. The arguments for the embedded coupon follow the order of its
        // fields, so reordering the struct means changing this call too.
        if (embedded != nullptr)
            cashflows.emplace_back(std::in_place_type<OptionEmbeddedCoupon<T>>, std::nullopt, embedded->payoff, index,
                                   notionals[i], spread, dates[i], dates[i + 1], dates[i + 1]);
        else
            cashflows.emplace_back(std::in_place_type<FloatingRateCoupon<T>>, notionals[i], spread, index, dates[i],
                                   dates[i + 1], dates[i + 1]);
    }
    return {};
}

}  // namespace

// Checks the spread and the bounds only. The notional and the dates are passed on as given,
// without the tests that redate_coupon makes, and the payment date may differ from the accrual
// end.
template <class T>
Result<Cashflow<T>> make_floating_coupon(double notional, const MarketIndex& index, const T& spread,
                                         std::optional<double> floor, std::optional<double> cap,
                                         Date accrual_start, Date accrual_end, Date payment_date) {
    const Cashflow<T> coupon_template = CORVANE_TRY(checked_floating_template(index, spread, floor, cap));
    return coupon_from_template(coupon_template, notional, index, spread, accrual_start, accrual_end, payment_date);
}

// The rate is the same for every coupon: checked once, on the first.
template <class T>
Result<void> fixed_coupons_from_dates(std::vector<Cashflow<T>>& cashflows, const std::vector<Date>& dates,
                                      const std::vector<double>& notionals, const CouponRate<T>& rate) {
    CORVANE_TRY(check_dates_and_notionals(dates, notionals));
    // Must follow the size check, which guarantees that notionals[0] and dates[1] exist.
    CORVANE_TRY(validate_coupon(Cashflow<T>(FixedRateCoupon<T>{rate, notionals[0], dates[0], dates[1], dates[1]})));
    cashflows.reserve(cashflows.size() + notionals.size());
    for (std::size_t i = 0; i < notionals.size(); ++i)
        cashflows.emplace_back(std::in_place_type<FixedRateCoupon<T>>,
                               FixedRateCoupon<T>{rate, notionals[i], dates[i], dates[i + 1], dates[i + 1]});
    return {};
}

template <class T>
Result<void> floating_coupons_from_dates(std::vector<Cashflow<T>>& cashflows, const std::vector<Date>& dates,
                                         const std::vector<double>& notionals, const MarketIndex& index,
                                         const T& spread) {
    CORVANE_TRY(check_dates_and_notionals(dates, notionals));
    // Without bounds the template is a plain floating coupon, so the shared path makes no embedded
    // ones.
    return coupons_from_template(cashflows, dates, notionals, index, spread, std::nullopt, std::nullopt);
}

template <class T>
Result<void> embedded_coupons_from_dates(std::vector<Cashflow<T>>& cashflows, const std::vector<Date>& dates,
                                         const std::vector<double>& notionals, const T& spread,
                                         const MarketIndex& index, std::optional<double> floorlet_strike,
                                         std::optional<double> caplet_strike) {
    CORVANE_TRY(check_dates_and_notionals(dates, notionals));
    // Without a strike the shared path would quietly make plain floating coupons, so this case is
    // refused.
    if (!floorlet_strike && !caplet_strike) {
        return CoreError::invalid_value(
            "At least one of floorlet or caplet strike must be set for option-embedded coupons");
    }
    // The template bounds the all-in rate; shifting the strikes by the spread makes
    // them bound the fixing itself.
    const double s = value_of(spread);
    // A caplet strike of 0.04 with spread 0.01 becomes a cap of 0.05 on the all-in rate; the
    // template takes the 0.01 off again, and the payoff is Min(Underlying, 0.04) up to rounding.
    // An unset strike stays unset and adds no bound.
    std::optional<double> floor, cap;
    if (floorlet_strike) floor = *floorlet_strike + s;
    if (caplet_strike) cap = *caplet_strike + s;
    return coupons_from_template(cashflows, dates, notionals, index, spread, floor, cap);
}

Result<std::vector<double>> expand_schedule_list(const std::vector<double>& list, std::size_t count) {
    // list.back() below needs a non-empty list.
    if (list.empty() || count == 0) return CoreError::invalid_value("Schedule list cannot be empty");
    std::vector<double> expanded(count);
    // The last entry repeats once the list runs out, and surplus entries are dropped: {100, 80}
    // gives 100, 80, 80, 80 for a count of 4 and just 100 for a count of 1.
    for (std::size_t i = 0; i < count; ++i) expanded[i] = i < list.size() ? list[i] : list.back();
    return expanded;
}

#define CORVANE_INSTANTIATE_COUPON_STEPS(T)                                                                    \
    template Result<Cashflow<T>> make_floating_coupon(double, const MarketIndex&, const T&,                     \
                                                      std::optional<double>, std::optional<double>, Date, Date, \
                                                      Date);                                                    \
    template Result<void> fixed_coupons_from_dates(std::vector<Cashflow<T>>&, const std::vector<Date>&,        \
                                                   const std::vector<double>&, const CouponRate<T>&);           \
    template Result<void> floating_coupons_from_dates(std::vector<Cashflow<T>>&, const std::vector<Date>&,     \
                                                      const std::vector<double>&, const MarketIndex&,           \
                                                      const T&);                                                \
    template Result<void> embedded_coupons_from_dates(std::vector<Cashflow<T>>&, const std::vector<Date>&,     \
                                                      const std::vector<double>&, const T&,                     \
                                                      const MarketIndex&, std::optional<double>,                \
                                                      std::optional<double>);

// The helpers in the unnamed namespace are instantiated through these builders and need no lines
// of their own.
CORVANE_INSTANTIATE_COUPON_STEPS(double)
CORVANE_INSTANTIATE_COUPON_STEPS(DualFwd)

#undef CORVANE_INSTANTIATE_COUPON_STEPS

}  // namespace corvane
