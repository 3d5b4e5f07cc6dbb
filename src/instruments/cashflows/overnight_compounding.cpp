// The overnight operations of FloatingRateCoupon: daily sub-periods on the index
// calendar, the fixing dates a valuation needs, and the compounded or averaged
// rate from historical fixings and curve forwards.
#include <algorithm>
#include <string>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "instruments/cashflows/floating_rate_coupon.hpp"
#include "instruments/cashflows/overnight_rate.hpp"

namespace corvane {

namespace {

// The result lies strictly after `date` even when `date` is itself a business day, so the daily
// loop that steps with it moves forward on each pass. With a weekend-only calendar, a Friday gives
// the following Monday.
Date next_business_day_after(const Calendar& calendar, Date date) {
    Date next = date.add_days(1);
    while (!calendar.is_business_day(next)) next.add_days_in_place(1);
    return next;
}

// Steps back one calendar day at a time and stops on the n-th business day reached.
Date move_back_business_days(const Calendar& calendar, Date date, std::int32_t n) {
    // Only business days count towards `n`. With n = 2 on a weekend-only calendar, a Monday steps
    // over Sunday and Saturday to Friday (1), then to Thursday (2). With n = 0 the loop does not
    // run and the date comes back as given, business day or not.
    for (std::int32_t reached = 0; reached < n;) {
        date.subtract_days_in_place(1);
        if (calendar.is_business_day(date)) ++reached;
    }
    return date;
}

}  // namespace

template <class T>
Result<std::vector<OvernightSubPeriod>> FloatingRateCoupon<T>::overnight_sub_periods() const {
    const RateIndex* rate_index = CORVANE_TRY(market_index_.to_rate_index());
    const Calendar& calendar = rate_index->calendar();
    const OvernightConventions conventions = overnight_.value_or(OvernightConventions{});

    std::vector<OvernightSubPeriod> periods;
    // An accrual start on a holiday takes the rate of the business day before it, so the first
    // sub-period may begin ahead of the accrual. Without an observation shift, its weight still
    // counts from the accrual start.
    Date d = calendar.adjust(accrual_start_, BusinessDayConvention::Preceding);
    while (d < accrual_end_) {
        const Date next = next_business_day_after(calendar, d);
        OvernightSubPeriod period;
        period.observation_start = move_back_business_days(calendar, d, conventions.lookback_days);
        // Both ends move back by the same lookback, so one day's observation end is the next day's
        // observation start. With a lookback of 2 and no holidays, the Thursday to Friday
        // sub-period observes Tuesday to Wednesday.
        period.observation_end = move_back_business_days(calendar, next, conventions.lookback_days);
        // Interest periods are clipped to the accrual period; observation periods never are.
        period.weight = conventions.observation_shift
                            ? year_fraction(day_counter_, period.observation_start, period.observation_end)
                            : year_fraction(day_counter_, std::max(d, accrual_start_), std::min(next, accrual_end_));
        periods.push_back(period);
        d = next;
    }
    // At least one day must remain before the lockout, because `rate_day_of` computes count -
    // lockout - 1 in unsigned arithmetic. Five days with a lockout of 2 pass: days 3 and 4 reuse
    // the rate of day 2.
    if (periods.empty() || periods.size() <= conventions.lockout_days) {
        return CoreError::invalid_value("Overnight lockout must be shorter than the coupon");
    }
    return periods;
}

template <class T>
Result<std::vector<Date>> FloatingRateCoupon<T>::overnight_fixing_dates(Date evaluation_date) const {
    if (!overnight_) return CoreError::invalid_value("Not an overnight coupon");
    std::vector<Date> dates;
    if (needs_no_past_fixing(evaluation_date)) return dates;
    const std::vector<OvernightSubPeriod> periods = CORVANE_TRY(overnight_sub_periods());
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const Date s = periods[overnight_detail::rate_day_of(i, periods.size(), overnight_->lockout_days)].observation_start;
        // Locked-out days map to the same rate day and follow one another, so comparing with the
        // last date kept is enough to drop repeats. A fixing dated on the evaluation date itself
        // is kept.
        if (s > evaluation_date || (!dates.empty() && dates.back() == s)) continue;
        dates.push_back(s);
    }
    return dates;
}

double OvernightFixedDays::growth() const {
    double product = 1.0;
    // The loop runs over the rates, not the periods, so days without a fixing add nothing, and no
    // rates at all give 1.0. Weights of 0.01 at rates 0.02 and 0.03 give 1.0002 * 1.0003 =
    // 1.00050006.
    for (std::size_t i = 0; i < rates.size(); ++i) product *= 1.0 + periods[i].weight * rates[i];
    return product;
}

Date OvernightFixedDays::fixed_until(Date accrual_end) const {
    if (rates.empty() || periods.empty()) return Date::null();
    // `rates` is a prefix of `periods`, so its size locates the last fixed day. The cap is needed
    // because observation periods are not clipped and may run past the accrual end.
    return std::min(periods[rates.size() - 1].observation_end, accrual_end);
}

// Collects fixings in day order and stops at the first day without one, so `rates[i]` belongs to
// `periods[i]` and the caller forecasts from index `rates.size()` on. `periods` still holds the
// whole coupon.
template <class T>
Result<OvernightFixedDays> FloatingRateCoupon<T>::overnight_fixed_days(Date evaluation_date,
                                                                       const FixingStore* fixings,
                                                                       const MarketIndex& lookup_index) const {
    if (!overnight_) return CoreError::invalid_value("Not an overnight coupon");
    OvernightFixedDays days;
    days.periods = CORVANE_TRY(overnight_sub_periods());
    const std::size_t count = days.periods.size();
    for (std::size_t i = 0; i < count; ++i) {
        const Date s = days.periods[overnight_detail::rate_day_of(i, count, overnight_->lockout_days)].observation_start;
        if (evaluation_date < s) break;
        const std::optional<double> fixing = CORVANE_TRY(overnight_detail::fixing_to_accrue(fixings, lookup_index, s));
        if (fixing) {
            days.rates.push_back(*fixing);
            continue;
        }
        // A gap before the evaluation date is an error, while a missing fixing on the evaluation
        // date just ends the fixed days and leaves that day to the forecast.
        if (s < evaluation_date) {
            return CoreError::not_found("Missing " + shown_index(market_index_) + " overnight fixing for " +
                                        s.to_string());
        }
        break;
    }
    return days;
}

template <class T>
Result<T> FloatingRateCoupon<T>::overnight_rate(Date evaluation_date, const DiscountFactorAt<T>& discount_factor,
                                                const FixingStore* fixings,
                                                const MarketIndex& lookup_index) const {
    return overnight_rate_with<T>(evaluation_date, discount_factor, fixings, lookup_index);
}

// The template members above are defined in this source file, so other sources can link only to
// the number types instantiated here; a further type needs its own line below.
#define CORVANE_INSTANTIATE_OVERNIGHT(T)                                                                     \
    template Result<std::vector<OvernightSubPeriod>> FloatingRateCoupon<T>::overnight_sub_periods() const; \
    template Result<std::vector<Date>> FloatingRateCoupon<T>::overnight_fixing_dates(Date) const;          \
    template Result<OvernightFixedDays> FloatingRateCoupon<T>::overnight_fixed_days(                      \
        Date, const FixingStore*, const MarketIndex&) const;                                               \
    template Result<T> FloatingRateCoupon<T>::overnight_rate(Date, const DiscountFactorAt<T>&,             \
                                                             const FixingStore*, const MarketIndex&) const;

CORVANE_INSTANTIATE_OVERNIGHT(double)
CORVANE_INSTANTIATE_OVERNIGHT(DualFwd)

#undef CORVANE_INSTANTIATE_OVERNIGHT

}  // namespace corvane
