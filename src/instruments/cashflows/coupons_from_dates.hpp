// Coupons along dated schedules: given the accrual dates of a leg (n + 1 dates,
// period i from dates[i] to dates[i + 1], paid on dates[i + 1]) and the notional of
// every period, append one fixed, floating or option-embedded coupon per period.
// All three steps first require dates.size() == notionals.size() + 1 ("Dates and
// notionals must have the same length") and at least two dates ("Dates must have
// at least two elements"). A failing coupon ends the step with its error; coupons
// appended before it stay in the list.
#pragma once

#include <optional>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/coupon_rate.hpp"
#include "time/date.hpp"

namespace corvane {

// A FloatingRateCoupon, or an OptionEmbeddedCoupon when a floor or a cap on the
// all-in rate is given, built through the floating coupon template and checked
// with validate_coupon.
template <class T>
Result<Cashflow<T>> make_floating_coupon(double notional, const MarketIndex& index, const T& spread,
                                         std::optional<double> floor, std::optional<double> cap,
                                         Date accrual_start, Date accrual_end, Date payment_date);

template <class T>
Result<void> fixed_coupons_from_dates(std::vector<Cashflow<T>>& cashflows, const std::vector<Date>& dates,
                                      const std::vector<double>& notionals, const CouponRate<T>& rate);

template <class T>
Result<void> floating_coupons_from_dates(std::vector<Cashflow<T>>& cashflows, const std::vector<Date>& dates,
                                         const std::vector<double>& notionals, const MarketIndex& index,
                                         const T& spread);

// The strikes bound the index fixing: the rate is max(min(fixing, caplet),
// floorlet) + spread. Neither strike: InvalidValue "At least one of floorlet or
// caplet strike must be set for option-embedded coupons".
template <class T>
Result<void> embedded_coupons_from_dates(std::vector<Cashflow<T>>& cashflows, const std::vector<Date>& dates,
                                         const std::vector<double>& notionals, const T& spread,
                                         const MarketIndex& index, std::optional<double> floorlet_strike,
                                         std::optional<double> caplet_strike);

// Stretches a per-period list over `count` periods: entry i is list[i] while there
// is one, else the last entry; a longer list is cut. An empty list (or a count of
// 0) gives InvalidValue "Schedule list cannot be empty".
Result<std::vector<double>> expand_schedule_list(const std::vector<double>& list, std::size_t count);

}  // namespace corvane
