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
#include "core/errors/result.hpp"
#include "core/pricing/pricer_configuration.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/fixedincome/call_schedule.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"

namespace corvane {

// The issuer's call at one grid point: where an exercise amount is set and the value
// is not below it, the bond is called and worth the exercise amount. At a tie the
// value is the same either way. Returns whether the call binds.
inline bool issuer_calls(double& value, const std::optional<double>& exercise) {
    if (!exercise || std::isnan(*exercise) || value < *exercise) return false;
    value = std::min(value, *exercise);
    return true;
}

// The one tape node of a callable-bond valuation differentiated by its own reverse
// pass: partials to the step variances, the grid's discount factors, the cashflow
// amounts and the spread.
inline DualFwd record_bond_valuation(double value, const std::vector<DualFwd>& variances,
                                     const std::vector<double>& variance_adjoints,
                                     const std::vector<DualFwd>& discounts,
                                     const std::vector<double>& discount_adjoints,
                                     const std::vector<DualFwd>& cashflows,
                                     const std::vector<double>& cashflow_adjoints, const DualFwd& spread,
                                     double spread_adjoint) {
    std::vector<DualFwd> operands;
    std::vector<double> partials;
    const std::size_t size = variances.size() + discounts.size() + cashflows.size() + 1;
    operands.reserve(size);
    partials.reserve(size);
    const auto add = [&](const std::vector<DualFwd>& active, const std::vector<double>& adjoints) {
        operands.insert(operands.end(), active.begin(), active.end());
        partials.insert(partials.end(), adjoints.begin(), adjoints.end());
    };
    add(variances, variance_adjoints);
    add(discounts, discount_adjoints);
    add(cashflows, cashflow_adjoints);
    operands.push_back(spread);
    partials.push_back(spread_adjoint);
    return record_with_partials(value, operands, partials);
}

template <class T>
struct BondEvents {
    std::vector<T> cashflows;                     // n + 1 sums; step 0 always 0
    std::vector<std::optional<double>> exercises;  // n + 1; never at step n
    double horizon = 0.0;                          // years from settlement to the last payment
    std::uint64_t steps = 1;                       // n
};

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

// x rounded half away from zero, then saturated into [0, 2^64 - 1] (NaN gives 0).
std::uint64_t bond_grid_step(double x);

}  // namespace corvane
