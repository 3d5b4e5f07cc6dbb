/*
 * Computes what a floating period pays, (fixing + spread) x year fraction x notional, on plain and
 * active numbers. The constructor derives the fixing date and the day counter from the index once.
 * The amount functions then take the rate either from the fixing cell or from the caller, and both
 * routes end in sum_times_constant. Attaching overnight conventions switches the coupon to daily
 * fixings; standard_overnight_copy does so on a copy, so the coupon itself stays as it was.
 */
#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "instruments/cashflows/overnight_rate.hpp"

#include <utility>

#include "ad/composites.hpp"
#include "indices/rate_index.hpp"

namespace corvane {

namespace {

// Falls back to a default instead of passing the error on, because the constructor that calls it
// cannot return one.
DayCounter accrual_day_counter(const MarketIndex& index) {
    auto rate_index = index.to_rate_index();
    return rate_index.ok() ? (*rate_index)->rate_definition().day_counter : DayCounter::Actual360;
}

// (fixing + spread) x c as one operation; c is a constant without sensitivity,
// so it stays off the tape: the node reads only the fixing and the spread.
double sum_times_constant(double fixing, double spread, double c) { return c * (fixing + spread); }
DualFwd sum_times_constant(const DualFwd& fixing, const DualFwd& spread, double c) {
    return record_sum_mul_expr(fixing, spread, DualFwd(c));
}

}  // namespace

// The fixing date and the day counter are computed from market_index_, so the class must keep
// declaring market_index_ before them: members initialise in declaration order, and the parameter
// has already been moved from.
template <class T>
FloatingRateCoupon<T>::FloatingRateCoupon(double notional, T spread, MarketIndex market_index,
                                          Date accrual_start, Date accrual_end, Date payment_date)
    : market_index_(std::move(market_index)),
      notional_(notional),
      spread_(std::move(spread)),
      accrual_start_(accrual_start),
      accrual_end_(accrual_end),
      payment_date_(payment_date),
      fixing_date_(fixing_date_of_period(market_index_, accrual_start)),
      day_counter_(accrual_day_counter(market_index_)) {}

template <class T>
bool FloatingRateCoupon<T>::on_overnight_index() const {
    if (overnight_) return false;
    const auto rate_index = market_index_.to_rate_index();
    return rate_index.ok() && (*rate_index)->is_overnight();
}

template <class T>
std::optional<FloatingRateCoupon<T>> FloatingRateCoupon<T>::standard_overnight_copy() const {
    if (!on_overnight_index()) return std::nullopt;
    FloatingRateCoupon copy = *this;
    if (!copy.with_overnight_conventions(OvernightConventions{}).ok()) return std::nullopt;
    return copy;
}

template <class T>
Result<void> FloatingRateCoupon<T>::with_overnight_conventions(const OvernightConventions& conventions) {
    if (conventions.lookback_days < 0) {
        return CoreError::invalid_value("Invalid overnight coupon conventions or index");
    }
    const RateIndex* rate_index = CORVANE_TRY(market_index_.to_rate_index());
    if (!rate_index->is_overnight()) {
        return CoreError::invalid_value("Invalid overnight coupon conventions or index");
    }
    // Both refusals come before the first write, which is what leaves a refused coupon unchanged.
    const Calendar& calendar = rate_index->calendar();
    accrual_on_business_days_ = calendar.is_business_day(accrual_start_) && calendar.is_business_day(accrual_end_);
    overnight_ = conventions;
    return {};
}

// Year fraction and notional are multiplied first, as plain numbers: with notional 1,000,000, year
// fraction 0.25, fixing 0.03 and spread 0.01 the constant is 250,000 and the amount 10,000.
template <class T>
Result<T> FloatingRateCoupon<T>::amount_over(double year_fraction) const {
    if (!fixing_) return CoreError::invalid_value("Fixing not set");
    return sum_times_constant(*fixing_, spread_, year_fraction * notional_);
}

template <class T>
T FloatingRateCoupon<T>::amount_at(const T& fixing) const {
    return amount_at(fixing, accrual_start_, accrual_end_);
}

template <class T>
T FloatingRateCoupon<T>::amount_at(const T& fixing, Date from, Date to) const {
    return sum_times_constant(fixing, spread_, year_fraction(day_counter_, from, to) * notional_);
}

template <class T>
Result<T> FloatingRateCoupon<T>::amount() const {
    return amount_between(accrual_start_, accrual_end_);
}

template <class T>
Result<T> FloatingRateCoupon<T>::amount_between(Date from, Date to) const {
    return amount_over(year_fraction(day_counter_, from, to));
}

template <class T>
Result<T> FloatingRateCoupon<T>::overnight_rate(Date evaluation_date, const YieldTermStructure<T>& curve,
                                                const FixingStore* fixings,
                                                const MarketIndex& lookup_index) const {
    return overnight_rate_with<T>(
        evaluation_date, [&curve](Date date) { return curve.discount_factor(date); }, fixings, lookup_index);
}

// The header declares these two instantiations extern, so the members defined here exist for these
// number types only; a third type needs its own line here.
template class FloatingRateCoupon<double>;
template class FloatingRateCoupon<DualFwd>;

}  // namespace corvane
