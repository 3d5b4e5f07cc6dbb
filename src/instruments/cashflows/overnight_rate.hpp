// The compounded or averaged overnight rate of a FloatingRateCoupon on any number
// type the forward curve's discount factors come in, read through a callable
// `discount_factor(date) -> Result<N>` (no type erasure in the daily loop).
// Accruals, weights and stored fixings enter as plain constants: they record no tape node.
// Also the coupon's rate on a date by its fixing rule (FloatingRateCoupon::rate_on).
#pragma once

#include <algorithm>
#include <optional>
#include <string>
#include <vector>

#include "instruments/cashflows/floating_rate_coupon.hpp"

namespace corvane {

namespace overnight_detail {

// The day (sub-period) whose rate day i accrues at: day i itself, or under a lockout
// the last day before it. (Where a coupon's rate comes from as a whole is
// FloatingRateCoupon::rate_source.)
inline std::size_t rate_day_of(std::size_t i, std::size_t count, std::uint64_t lockout_days) {
    if (lockout_days != 0 && i >= count - lockout_days) return count - lockout_days - 1;
    return i;
}

inline std::optional<double> stored_fixing(const FixingStore* fixings, const MarketIndex& index, Date date) {
    if (fixings == nullptr) return std::nullopt;
    return fixings->find(index, date);
}

// The stored fixing a rate accrues at, held to the fixings' rule.
inline Result<std::optional<double>> fixing_to_accrue(const FixingStore* fixings, const MarketIndex& index,
                                                      Date date) {
    if (fixings == nullptr) return std::optional<double>{};
    return fixings->find_for_valuation(index, date);
}

}  // namespace overnight_detail

template <class T>
bool FloatingRateCoupon<T>::overnight_rate_telescopes(Date evaluation_date, const FixingStore* fixings,
                                                      const MarketIndex& lookup_index) const {
    if (!overnight_) return false;
    const OvernightConventions& conventions = *overnight_;
    // The first day's rate is the fixing of the accrual start, or of the business day
    // before it: once that date has passed, or holds the day's fixing, the coupon runs.
    const Date first = fixing_date_;
    const bool first_fixed = first < evaluation_date ||
                             (first == evaluation_date &&
                              overnight_detail::stored_fixing(fixings, lookup_index, first).has_value());
    // Each forecast day accrues the curve's forward over the part of the period its
    // weight covers, so the product telescopes whatever days the period starts and
    // ends on; under an observation shift the weights cover whole observation days.
    return !first_fixed && conventions.lockout_days == 0 && conventions.lookback_days == 0 &&
           conventions.averaging == OvernightAveraging::Compound && !conventions.compound_spread &&
           (accrual_on_business_days_ || !conventions.observation_shift);
}

template <class T>
template <class N, class DiscountAt>
Result<N> FloatingRateCoupon<T>::overnight_rate_with(Date evaluation_date, const DiscountAt& discount_factor,
                                                     const FixingStore* fixings,
                                                     const MarketIndex& lookup_index) const {
    if (!overnight_) return CoreError::invalid_value("Not an overnight coupon");
    // The conventions are attached only to a coupon on an overnight rate index.
    const OvernightConventions& conventions = *overnight_;

    double accrual = year_fraction(day_counter_, accrual_start_, accrual_end_);
    if (!(accrual > 0.0) || conventions.lookback_days < 0) {
        return CoreError::invalid_value("Invalid overnight accrual period or lookback");
    }

    // Daily compounding of forwards from one curve telescopes to two discount factors.
    if (overnight_rate_telescopes(evaluation_date, fixings, lookup_index)) {
        const N start = CORVANE_TRY(discount_factor(accrual_start_));
        const N end = CORVANE_TRY(discount_factor(accrual_end_));
        return (start / end - 1.0) / T(accrual);
    }

    const OvernightFixedDays fixed = CORVANE_TRY(overnight_fixed_days(evaluation_date, fixings, lookup_index));
    const std::vector<OvernightSubPeriod>& periods = fixed.periods;
    if (conventions.observation_shift) {
        accrual = 0.0;
        for (const auto& period : periods) accrual += period.weight;
    }

    N product(1.0);
    N sum(0.0);
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const OvernightSubPeriod& rate_day =
            periods[overnight_detail::rate_day_of(i, periods.size(), conventions.lockout_days)];
        const Date s = rate_day.observation_start;
        const Date e = rate_day.observation_end;
        const T weight = T(periods[i].weight);
        N rate;
        if (i < fixed.rates.size()) {
            rate = T(fixed.rates[i]);
        } else {
            // Without lookback or shift the day's weight covers its interest period
            // clipped to the accrual period: the forecast is the forward over that part,
            // so a day cut by the period's start or end accrues what the curve grows
            // over it, and the forecast days compound to the curve's growth.
            const bool clipped = conventions.lookback_days == 0 && !conventions.observation_shift;
            const Date from = clipped ? std::max(s, accrual_start_) : s;
            const Date to = clipped ? std::min(e, accrual_end_) : e;
            const N start = CORVANE_TRY(discount_factor(from));
            const N end = CORVANE_TRY(discount_factor(to));
            rate = (start / end - 1.0) / T(year_fraction(day_counter_, from, to));
        }
        // The weighted rate once for both uses; the sum only for simple averaging.
        const N weighted = weight * rate;
        if (conventions.averaging == OvernightAveraging::Simple) sum += weighted;
        if (conventions.compound_spread) {
            rate += spread_;
            product *= 1.0 + weight * rate;
        } else {
            product *= 1.0 + weighted;
        }
    }

    if (conventions.averaging == OvernightAveraging::Simple) return sum / T(accrual);
    N rate = (product - 1.0) / T(accrual);
    if (conventions.compound_spread) rate -= spread_;
    return rate;
}

template <class T>
template <class N, class DiscountAt, class Stored, class Forward>
Result<N> FloatingRateCoupon<T>::rate_on(Date evaluation_date, bool settled, const FixingStore& store,
                                         const MarketIndex& lookup_index, const DiscountAt& discount_at,
                                         const Stored& stored, const Forward& forward) const {
    switch (rate_source(evaluation_date, settled)) {
        case CouponRateSource::Forecast:
            return forward();
        case CouponRateSource::StoredFixing: {
            const double fixing = CORVANE_TRY(stored(fixing_date_));
            return N(fixing);
        }
        case CouponRateSource::DailyFixings:
            break;
    }
    if (overnight_) return overnight_rate_with<N>(evaluation_date, discount_at, &store, lookup_index);
    return standard_overnight_copy()->template overnight_rate_with<N>(evaluation_date, discount_at, &store,
                                                                      lookup_index);
}

}  // namespace corvane
