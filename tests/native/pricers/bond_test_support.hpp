// Small fixtures of the bond pricer tests: a flat continuously compounded curve on
// either number type, one-flow legs, Hull-White model records and error texts.
#pragma once

#include <cmath>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include <gtest/gtest.h>

#include "error_text.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "pricers/fixedincome/callable_bond_model.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane::bond_testing {

inline Date ymd(int y, unsigned m, unsigned d) { return Date::from_ymd(y, m, d); }
inline const Date reference = Date::from_ymd(2025, 1, 2);

using corvane::testing::error_text;

// exp(-r t), t in years of the curve's day counter (Actual365 unless given) from
// the reference date; `bad_after` makes every factor from that time on -1 (a
// broken curve).
template <class T>
class FlatCurve final : public YieldTermStructure<T> {
public:
    explicit FlatCurve(T rate, std::optional<double> bad_after = std::nullopt,
                       DayCounter day_counter = DayCounter::Actual365)
        : rate_(rate), bad_after_(bad_after), day_counter_(day_counter) {}
    Date reference_date() const override { return reference; }
    Result<T> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(day_counter_, reference, date));
    }
    Result<T> forward_rate(Date, Date, const RateDefinition&) const override {
        return CoreError::not_implemented("forward");
    }
    std::vector<std::pair<Date, T>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return day_counter_; }
    Result<T> discount_factor_from_time(double t) const override {
        using std::exp;
        if (bad_after_ && t >= *bad_after_) return T(-1.0);
        return exp(-rate_ * t);
    }
    Result<T> forward_rate_from_time(double, double) const override { return CoreError::not_implemented("forward"); }

private:
    T rate_;
    std::optional<double> bad_after_;
    DayCounter day_counter_;
};

inline ModelConfiguration fixed_hull_white(double alpha, double sigma) {
    return {ModelConfiguration::HullWhite{alpha, ParameterSource<GaussianRateModelParameters>::fixed({sigma})}};
}

inline CallableBondModel hull_white_model(double alpha, std::vector<std::pair<double, double>> sigmas,
                                          TimeGridConfiguration grid) {
    const double first = sigmas.front().second;
    return {CalibratedHullWhite{fixed_hull_white(alpha, first), std::move(sigmas), nullptr, alpha, std::nullopt},
            grid};
}

// A leg of redemptions (amount, date) and fixed coupons on `notional` between
// consecutive dates of `coupon_dates` at `rate`, Actual365 simple.
inline Leg<DualFwd> bond_leg(const std::vector<std::pair<double, Date>>& redemptions,
                             const std::vector<Date>& coupon_dates = {}, double rate = 0.0, double notional = 0.0) {
    Leg<DualFwd> leg;
    for (std::size_t i = 1; i < coupon_dates.size(); ++i) {
        leg.cashflows.push_back(FixedRateCoupon<DualFwd>{
            CouponRate<DualFwd>{rate, Frequency::Annual, Compounding::Simple, DayCounter::Actual365}, notional,
            coupon_dates[i - 1], coupon_dates[i], coupon_dates[i]});
    }
    for (const auto& [amount, date] : redemptions) leg.cashflows.push_back(Redemption{amount, date});
    return leg;
}

}  // namespace corvane::bond_testing
