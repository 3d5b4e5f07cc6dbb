// The event grid of a callable bond: a uniform grid from settlement (step 0) to
// the last payment (step n), each remaining cashflow summed on its nearest step
// (never step 0), and per step the lowest amount at which the issuer may redeem
// the outstanding principal there. The callable-bond pricers step backwards over
// it. Cashflow amounts keep the number type of the inputs; exercise amounts are
// plain.
#pragma once

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <optional>
#include <utility>
#include <vector>

#include "ad/composites.hpp"
#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/call_schedule.hpp"
#include "pricer_configuration/pricer_configuration.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"

namespace corvane {

// The issuer's call at one grid point: where an exercise amount is set and the value
// is not below it, the bond is called and worth the exercise amount. At a tie the
// value is the same either way. Returns whether the call binds. `forfeit` is what
// the value leaves out that a call gives up (a floating coupon's part already laid
// below, BondEvents::forfeits): the call compares value + forfeit with the amount,
// and a called bond is worth the amount less the forfeit.
inline bool issuer_calls(double& value, const std::optional<double>& exercise, double forfeit = 0.0) {
    if (!exercise || std::isnan(*exercise) || value + forfeit < *exercise) return false;
    value = std::min(value + forfeit, *exercise) - forfeit;
    return true;
}

// The one tape node of a callable-bond valuation differentiated by its own reverse
// pass: partials to the step variances, the grid's discount factors, the cashflow
// amounts, the forfeits (none for a bond without floating coupons the model sets) and the
// spread.
inline DualFwd record_bond_valuation(double value, const std::vector<DualFwd>& variances,
                                     const std::vector<double>& variance_adjoints,
                                     const std::vector<DualFwd>& discounts,
                                     const std::vector<double>& discount_adjoints,
                                     const std::vector<DualFwd>& cashflows,
                                     const std::vector<double>& cashflow_adjoints, const std::vector<DualFwd>& forfeits,
                                     const std::vector<double>& forfeit_adjoints, const DualFwd& spread,
                                     double spread_adjoint) {
    std::vector<DualFwd> operands;
    std::vector<double> partials;
    const std::size_t size = variances.size() + discounts.size() + cashflows.size() + forfeits.size() + 1;
    operands.reserve(size);
    partials.reserve(size);
    const auto add = [&](const std::vector<DualFwd>& active, const std::vector<double>& adjoints) {
        operands.insert(operands.end(), active.begin(), active.end());
        partials.insert(partials.end(), adjoints.begin(), adjoints.end());
    };
    add(variances, variance_adjoints);
    add(discounts, discount_adjoints);
    add(cashflows, cashflow_adjoints);
    add(forfeits, forfeit_adjoints);
    operands.push_back(spread);
    partials.push_back(spread_adjoint);
    return record_with_partials(value, operands, partials);
}

template <class T>
struct BondEvents {
    std::vector<T> cashflows;                     // n + 1 sums; step 0 holds 0 but a floating coupon's start
    std::vector<std::optional<double>> exercises;  // n + 1; never at step n
    double horizon = 0.0;                          // years from settlement to the last payment
    std::uint64_t steps = 1;                       // n
    // n + 1, or empty without floating coupons the model sets: per step with an exercise,
    // the part of the coupons running there that the cashflows laid at their starts
    // and that a call there gives up (see lay_floating_coupons).
    std::vector<T> forfeits;
};

// The forfeit at a step of plain forfeits (BondEvents::forfeits), 0 when there are none.
inline double forfeit_at(const std::vector<double>& forfeits, std::uint64_t step) {
    return forfeits.empty() ? 0.0 : forfeits[step];
}

// The grid's horizon T (years from settlement to the last payment in the grid's
// day counter) and its step count n. InvalidValue "Bond has no remaining
// cashflows", "Callable bond maturity must follow settlement".
struct BondGrid {
    double horizon = 0.0;
    std::uint64_t steps = 1;
};
template <class T>
Result<BondGrid> bond_grid(const std::vector<std::pair<T, Date>>& cashflows, Date settlement,
                           const TimeGridConfiguration& configuration);

// The curve's discount factors at the grid times t_1 .. t_n (t_i = i dt, years from
// settlement in the grid's day counter). A grid time is an instant between two
// calendar days; the curve is read at that instant's time in its own day counter,
// so the fit does not depend on the day counter that lays out the grid.
template <class T>
Result<std::vector<T>> grid_discount_factors(const YieldTermStructure<T>& curve, Date settlement,
                                             DayCounter grid_day_counter, double dt, std::uint64_t n);

// InvalidValue "Bond has no remaining cashflows", "Callable bond maturity must
// follow settlement", "No principal remains at bond exercise step {}".
template <class T>
Result<BondEvents<T>> build_bond_events(const Leg<DualFwd>& leg, double units,
                                        const std::vector<CallScheduleEntry>& call_windows,
                                        const std::vector<std::pair<T, Date>>& cashflows, Date settlement,
                                        const TimeGridConfiguration& configuration);

inline Result<BondEvents<DualFwd>> build_bond_events_ad(const Leg<DualFwd>& leg, double units,
                                                        const std::vector<CallScheduleEntry>& call_windows,
                                                        const std::vector<std::pair<DualFwd, Date>>& cashflows,
                                                        Date settlement, const TimeGridConfiguration& configuration) {
    return build_bond_events<DualFwd>(leg, units, call_windows, cashflows, settlement, configuration);
}

// Lays each floating coupon set on or after settlement (CallableBondInputs::floating_periods)
// by the state of the model on the discount curve, whose grid discount factors are
// `discounts` (P(t_1) .. P(t_n)). A coupon of notional N over [s, e], paid at p,
// pays N (1 / P(k_s, k_e) - 1), the rate of the model's own bond over its period's
// steps seen at its start, plus today's amount less N (P(s) / P(e) - 1) on the
// discount curve: the basis of its index to that curve, its spread and conventions,
// held at today's. Valued at its start step that is N P(k_s, k_p) / P(k_s, k_e), the
// ratio read on today's curve, times exp(-spread (t_p - t_s)) (the model's bonds set
// the rate, the spread only discounts), laid on step k_s, and today's amount less
// N P(s) / P(e), laid on k_p. A call at a step k_s <= k < k_p gives up the coupon:
// the forfeit there is the start amount grown to t_k on today's curve and the
// spread. A coupon whose start and payment share a step stays its amount. Without
// such a coupon the events stay as they are. The curve's errors unchanged.
template <class T>
Result<void> lay_floating_coupons(BondEvents<T>& events, const CallableBondInputs<T>& inputs,
                                  const std::vector<T>& discounts, const T& spread,
                                  const TimeGridConfiguration& configuration);

// x rounded half away from zero, then saturated into [0, 2^64 - 1] (NaN gives 0).
std::uint64_t bond_grid_step(double x);

}  // namespace corvane
