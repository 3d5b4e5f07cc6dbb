// The compounded or averaged overnight rate of a FloatingRateCoupon on any number
// type the forward curve's discount factors come in, read through a callable
// `discount_factor(date) -> Result<N>` (no type erasure in the daily loop).
// Accruals, weights and stored fixings enter as plain constants: they record no tape node.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "instruments/cashflows/floating_rate_coupon.hpp"

namespace corvane {

namespace overnight_detail {

// The sub-period whose rate sub-period i uses: the last one before the lockout.
inline std::size_t rate_source(std::size_t i, std::size_t count, std::uint64_t lockout_days) {
    if (lockout_days != 0 && i >= count - lockout_days) return count - lockout_days - 1;
    return i;
}

inline std::optional<double> stored_fixing(const FixingStore* fixings, const MarketIndex& index, Date date) {
    if (fixings == nullptr) return std::nullopt;
    return fixings->find(index, date);
}

}  // namespace overnight_detail

template <class T>
bool FloatingRateCoupon<T>::overnight_rate_telescopes(Date evaluation_date, const FixingStore* fixings,
                                                      const MarketIndex& lookup_index) const {
    if (!overnight_) return false;
    const OvernightConventions& conventions = *overnight_;
    const bool start_fixing = accrual_start_ == evaluation_date &&
                              overnight_detail::stored_fixing(fixings, lookup_index, accrual_start_).has_value();
    return !start_fixing && accrual_start_ >= evaluation_date && conventions.lockout_days == 0 &&
           conventions.lookback_days == 0 && conventions.averaging == OvernightAveraging::Compound &&
           !conventions.compound_spread && accrual_on_business_days_;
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

    const std::vector<OvernightSubPeriod> periods = CORVANE_TRY(overnight_sub_periods());
    if (conventions.observation_shift) {
        accrual = 0.0;
        for (const auto& period : periods) accrual += period.weight;
    }

    N product(1.0);
    N sum(0.0);
    for (std::size_t i = 0; i < periods.size(); ++i) {
        const OvernightSubPeriod& source = periods[overnight_detail::rate_source(i, periods.size(), conventions.lockout_days)];
        const Date s = source.observation_start;
        const Date e = source.observation_end;
        const T weight = T(periods[i].weight);
        N rate;
        std::optional<double> fixing;
        if (s <= evaluation_date) fixing = overnight_detail::stored_fixing(fixings, lookup_index, s);
        if (fixing) {
            rate = T(*fixing);
        } else if (s < evaluation_date) {
            return CoreError::not_found("Missing " + market_index_.to_string() + " overnight fixing for " +
                                        s.to_string());
        } else {
            const N start = CORVANE_TRY(discount_factor(s));
            const N end = CORVANE_TRY(discount_factor(e));
            rate = (start / end - 1.0) / T(year_fraction(day_counter_, s, e));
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

}  // namespace corvane
