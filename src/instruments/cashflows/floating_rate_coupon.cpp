#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "instruments/cashflows/overnight_rate.hpp"

#include <mutex>
#include <utility>

#include "ad/composites.hpp"
#include "indices/rate_index.hpp"

namespace corvane {

namespace {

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
std::optional<FloatingRateCoupon<T>> FloatingRateCoupon<T>::standard_overnight_copy() const {
    if (overnight_) return std::nullopt;
    const auto rate_index = market_index_.to_rate_index();
    if (!rate_index.ok() || !(*rate_index)->is_overnight()) return std::nullopt;
    FloatingRateCoupon copy = *this;
    if (!copy.with_overnight_conventions(OvernightConventions{}).ok()) return std::nullopt;
    return copy;
}

template <class T>
FloatingRateCoupon<T>::FloatingRateCoupon(const FloatingRateCoupon& other)
    : overnight_(other.overnight_),
      accrual_on_business_days_(other.accrual_on_business_days_),
      market_index_(other.market_index_),
      notional_(other.notional_),
      spread_(other.spread_),
      fixing_(other.fixing()),
      accrual_start_(other.accrual_start_),
      accrual_end_(other.accrual_end_),
      payment_date_(other.payment_date_),
      fixing_date_(other.fixing_date_),
      day_counter_(other.day_counter_) {}

template <class T>
FloatingRateCoupon<T>& FloatingRateCoupon<T>::operator=(const FloatingRateCoupon& other) {
    if (this == &other) return *this;
    std::optional<T> fixing = other.fixing();
    overnight_ = other.overnight_;
    accrual_on_business_days_ = other.accrual_on_business_days_;
    market_index_ = other.market_index_;
    notional_ = other.notional_;
    spread_ = other.spread_;
    accrual_start_ = other.accrual_start_;
    accrual_end_ = other.accrual_end_;
    payment_date_ = other.payment_date_;
    fixing_date_ = other.fixing_date_;
    day_counter_ = other.day_counter_;
    std::unique_lock lock(fixing_mutex_);
    fixing_ = std::move(fixing);
    return *this;
}

template <class T>
FloatingRateCoupon<T>::FloatingRateCoupon(FloatingRateCoupon&& other) noexcept
    : overnight_(std::move(other.overnight_)),
      accrual_on_business_days_(other.accrual_on_business_days_),
      market_index_(std::move(other.market_index_)),
      notional_(other.notional_),
      spread_(std::move(other.spread_)),
      fixing_(other.fixing()),
      accrual_start_(other.accrual_start_),
      accrual_end_(other.accrual_end_),
      payment_date_(other.payment_date_),
      fixing_date_(other.fixing_date_),
      day_counter_(other.day_counter_) {}

template <class T>
FloatingRateCoupon<T>& FloatingRateCoupon<T>::operator=(FloatingRateCoupon&& other) noexcept {
    if (this == &other) return *this;
    std::optional<T> fixing = other.fixing();
    overnight_ = std::move(other.overnight_);
    accrual_on_business_days_ = other.accrual_on_business_days_;
    market_index_ = std::move(other.market_index_);
    notional_ = other.notional_;
    spread_ = std::move(other.spread_);
    accrual_start_ = other.accrual_start_;
    accrual_end_ = other.accrual_end_;
    payment_date_ = other.payment_date_;
    fixing_date_ = other.fixing_date_;
    day_counter_ = other.day_counter_;
    std::unique_lock lock(fixing_mutex_);
    fixing_ = std::move(fixing);
    return *this;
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
    const Calendar calendar = rate_index->calendar();
    accrual_on_business_days_ = calendar.is_business_day(accrual_start_) && calendar.is_business_day(accrual_end_);
    overnight_ = conventions;
    return {};
}

template <class T>
void FloatingRateCoupon<T>::set_fixing(const T& value) const {
    std::unique_lock lock(fixing_mutex_);
    fixing_ = value;
}

template <class T>
std::optional<T> FloatingRateCoupon<T>::fixing() const {
    std::shared_lock lock(fixing_mutex_);
    return fixing_;
}

template <class T>
Result<T> FloatingRateCoupon<T>::amount_over(double year_fraction) const {
    std::optional<T> fixing = this->fixing();
    if (!fixing) return CoreError::invalid_value("Fixing not set");
    return sum_times_constant(*fixing, spread_, year_fraction * notional_);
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

template class FloatingRateCoupon<double>;
template class FloatingRateCoupon<DualFwd>;

}  // namespace corvane
