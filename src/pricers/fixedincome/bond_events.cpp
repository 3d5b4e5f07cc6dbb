/*
 * Turns a bond's dated payments and call windows into amounts on the steps of a uniform time grid
 * running from settlement to the last cashflow. The grid is sized first, then payments are summed
 * on their nearest steps and call amounts set on the steps where exercise is open. Curve discount
 * factors are read at the same grid times. Floating coupons come last, because laying them needs
 * those factors and the exercise steps, and replaces the cashflows laid before.
 */
#include "pricers/fixedincome/bond_events.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <string>

#include "foundation/errors/internal_fault.hpp"
#include "pricers/fixedincome/bond_support.hpp"

namespace corvane {

// Rounds to the nearest step, halves upwards: 2.5 gives 3 and 0.4 gives 0. Negative input gives 0
// and huge input the largest integer.
std::uint64_t bond_grid_step(double x) {
    const double rounded = std::round(x);
    // Written as a negation so that NaN, which fails every comparison, also ends at 0.
    if (!(rounded > 0.0)) return 0;
    // The bound is 2^64, which a double holds exactly; converting a value that large to the
    // integer type would be undefined.
    if (rounded >= 18446744073709551616.0) return std::numeric_limits<std::uint64_t>::max();
    return static_cast<std::uint64_t>(rounded);
}

namespace {

// The upper bound is applied last, so it wins if low exceeds high.
std::uint64_t clamp_step(std::uint64_t step, std::uint64_t low, std::uint64_t high) {
    return std::min(std::max(step, low), high);
}

// A bound on the calendar walk of grid_discount_factors (about 11,000 years).
constexpr std::int64_t max_grid_days = 4000000;

// The grid step nearest a date, clamped to [low, n].
std::uint64_t step_at(Date date, Date settlement, DayCounter day_counter, double horizon, std::uint64_t n,
                      std::uint64_t low) {
    // With a horizon of 2 years and 8 steps, a date 1.3 years out lands at 5.2, hence step 5. A
    // date before settlement gives negative years and is raised to low.
    const double years = year_fraction(day_counter, settlement, date);
    return clamp_step(bond_grid_step(years / horizon * static_cast<double>(n)), low, n);
}

// Each cashflow summed on its nearest step, never step 0, in list order.
template <class T>
void lay_cashflows(BondEvents<T>& events, const std::vector<std::pair<T, Date>>& cashflows, Date settlement,
                   DayCounter day_counter) {
    // Adds to what the steps already hold, so events.cashflows must have its n + 1 entries
    // beforehand, and payments sharing a nearest step are summed.
    for (const auto& [amount, date] : cashflows) {
        const std::uint64_t k = step_at(date, settlement, day_counter, events.horizon, events.steps, 1);
        events.cashflows[k] = events.cashflows[k] + amount;
    }
}

// A floating coupon laid by the model's state: its steps and its start amount.
template <class T>
struct FloatingLayout {
    std::uint64_t start;
    std::uint64_t payment;
    T start_amount;
};

}  // namespace

// The horizon is taken from the last entry, so the list must end with its latest date. Steps are
// rounded up: 12 a year over 2.3 years is 27.6, hence 28, unless max_steps is lower. A max_steps
// of 0 counts as 1, which keeps later divisions by the step count valid.
template <class T>
Result<BondGrid> bond_grid(const std::vector<std::pair<T, Date>>& cashflows, Date settlement,
                           const TimeGridConfiguration& configuration) {
    if (cashflows.empty()) return CoreError::invalid_value("Bond has no remaining cashflows");
    const double horizon = year_fraction(configuration.day_counter, settlement, cashflows.back().second);
    if (!(horizon > 0.0)) return CoreError::invalid_value("Callable bond maturity must follow settlement");
    const double scaled_steps = std::ceil(static_cast<double>(configuration.steps_per_year) * horizon);
    return BondGrid{horizon,
                    clamp_step(bond_grid_step(scaled_steps), 1, std::max<std::uint64_t>(configuration.max_steps, 1))};
}

// Entry i belongs to step i + 1; step 0 has no entry, its factor being one. A curve error ends the
// call.
template <class T>
Result<std::vector<T>> grid_discount_factors(const YieldTermStructure<T>& curve, Date settlement,
                                             DayCounter grid_day_counter, double dt, std::uint64_t n) {
    std::vector<T> discounts;
    discounts.reserve(n);
    const Date reference = curve.reference_date();
    const DayCounter curve_day_counter = curve.day_counter();
    // When both clocks share a day counter and a start date, grid time is already curve time and
    // no calendar walk is needed.
    if (grid_day_counter == curve_day_counter && reference == settlement) {
        for (std::uint64_t i = 0; i < n; ++i) {
            discounts.push_back(CORVANE_TRY(curve.discount_factor_from_time(static_cast<double>(i + 1) * dt)));
        }
        return discounts;
    }
    // Walk the calendar days alongside the grid: day d is the last whose grid time
    // is below t; the instant is placed linearly between days d and d + 1.
    std::int64_t day = 0;
    const auto grid_years = [&](std::int64_t d) {
        return year_fraction(grid_day_counter, settlement, settlement.add_days(d));
    };
    const auto curve_years = [&](std::int64_t d) {
        return year_fraction(curve_day_counter, reference, settlement.add_days(d));
    };
    // These bracket the current day in grid time. Since t rises with i, the day only moves forward
    // and the whole grid costs a single walk.
    double grid_low = grid_years(0);
    double grid_high = grid_years(1);
    for (std::uint64_t i = 0; i < n; ++i) {
        const double t = static_cast<double>(i + 1) * dt;
        // A grid time sits at most a rounding beyond the last payment.
        while (grid_high < t && day < max_grid_days) {
            ++day;
            grid_low = grid_high;
            grid_high = grid_years(day + 1);
        }
        const double curve_low = curve_years(day);
        // If each day adds 1/365 and t is 91.25/365, the day is 91 and the weight 0.25, so the
        // curve time lies a quarter of the way from day 91 to day 92. Day counters such as 30/360
        // can give two successive days the same time; the weight of zero then avoids dividing by
        // zero.
        const double weight = grid_high > grid_low ? (t - grid_low) / (grid_high - grid_low) : 0.0;
        const double curve_time = curve_low + weight * (curve_years(day + 1) - curve_low);
        discounts.push_back(CORVANE_TRY(curve.discount_factor_from_time(curve_time)));
    }
    return discounts;
}

// Cashflows come from the list passed in, while the principal behind each call amount comes from
// the leg. Call amounts are plain doubles even when T is DualFwd, so they carry no derivatives.
// The forfeits are left for lay_floating_coupons.
template <class T>
Result<BondEvents<T>> build_bond_events(const Leg<DualFwd>& leg, double units,
                                        const std::vector<CallScheduleEntry>& call_windows,
                                        const std::vector<std::pair<T, Date>>& cashflows, Date settlement,
                                        const TimeGridConfiguration& configuration) {
    const BondGrid grid = CORVANE_TRY(bond_grid(cashflows, settlement, configuration));
    const DayCounter day_counter = configuration.day_counter;
    const auto years_to = [&](Date date) { return year_fraction(day_counter, settlement, date); };
    const double horizon = grid.horizon;
    const std::uint64_t n = grid.steps;
    const double steps = static_cast<double>(n);
    const auto step_of = [&](double years) { return bond_grid_step(years / horizon * steps); };

    BondEvents<T> events;
    events.horizon = horizon;
    events.steps = n;
    events.cashflows.assign(n + 1, T(0.0));
    // An empty slot means no call at that step. The loop below stops before n, so the final step
    // stays empty.
    events.exercises.assign(n + 1, std::nullopt);
    lay_cashflows(events, cashflows, settlement, day_counter);

    // Each redemption's own step, for the principal outstanding inside windows.
    std::vector<std::pair<std::uint64_t, double>> redemption_steps;
    // Redemptions use the same rounding and lower limit as lay_cashflows, so principal falls on
    // the step where a payment of that date is laid.
    for (const Cashflow<DualFwd>& cashflow : leg.cashflows) {
        if (const auto* redemption = std::get_if<Redemption>(&cashflow)) {
            redemption_steps.emplace_back(clamp_step(step_of(years_to(redemption->payment_date)), 1, n),
                                          redemption->amount);
        }
    }

    for (const CallScheduleEntry& window : call_windows) {
        const Date end = window.effective_end();
        // A window ending on settlement itself still counts.
        if (end < settlement) continue;
        const double tau_start = years_to(window.start_date);
        const double tau_end = years_to(end);
        const bool single_date = !window.end_date || *window.end_date == window.start_date;
        // Only a call on settlement takes step 0. On a grid of 12 steps, a later date that rounds
        // to 0 moves to 1, and one that rounds to 12 moves to 11, ahead of the last payment.
        const std::uint64_t single_step =
            window.start_date == settlement
                ? 0
                : clamp_step(step_of(tau_start), 1, std::max<std::uint64_t>(n - 1, 1));
        for (std::uint64_t i = 0; i < n; ++i) {
            double principal = 0.0;
            if (single_date) {
                if (i != single_step) continue;
                // Principal is taken at the call's own date, not at the step it was rounded to.
                principal = principal_after_date(leg, window.start_date);
            } else {
                const double t = static_cast<double>(i) * horizon / steps;
                // The tolerance keeps a grid time that misses the window's edge only by
                // floating-point rounding.
                if (!(tau_start <= t + 1e-12 && t <= tau_end + 1e-12)) continue;
                for (const auto& [step, amount] : redemption_steps) {
                    // A redemption on the exercise step itself counts as paid. With 40 redeemed at
                    // step 4 and 60 at step 8, the principal is 100 at step 3 and 60 at step 4.
                    if (step > i) principal += amount;
                }
            }
            // One open step without principal fails the whole build instead of being skipped; the
            // negated test refuses NaN too.
            if (!(principal > 0.0)) {
                return CoreError::invalid_value("No principal remains at bond exercise step " + std::to_string(i));
            }
            // Principal 1,000,000 at strike 1.02 over 1,000 units gives 1,020.
            const double amount = principal * window.strike / units;
            std::optional<double>& slot = events.exercises[i];
            // Where windows overlap, the lowest amount stands: 1,020 then 1,010 leaves 1,010. A
            // NaN gives way to a later number and never replaces one.
            if (!slot || std::isnan(*slot)) {
                slot = amount;
            } else if (!std::isnan(amount)) {
                slot = std::min(*slot, amount);
            }
        }
    }
    return events;
}

template <class T>
Result<void> lay_floating_coupons(BondEvents<T>& events, const CallableBondInputs<T>& inputs,
                                  const std::vector<T>& discounts, const T& spread,
                                  const TimeGridConfiguration& configuration) {
    using std::exp;
    const std::vector<std::optional<FloatingCouponPeriod>>& periods = inputs.floating_periods;
    if (std::none_of(periods.begin(), periods.end(), [](const auto& period) { return period.has_value(); })) {
        return {};
    }
    CORVANE_ASSERT(periods.size() == inputs.cashflows.size(), "floating periods not beside the bond's cashflows");
    const std::uint64_t n = events.steps;
    const double dt = events.horizon / static_cast<double>(n);
    const Date settlement = inputs.valuation_date;
    const DayCounter day_counter = configuration.day_counter;
    const auto step_of = [&](Date date, std::uint64_t low) {
        return step_at(date, settlement, day_counter, events.horizon, n, low);
    };
    // The list begins at step 1, hence the shift by one.
    const auto discount = [&](std::uint64_t k) { return k == 0 ? T(1.0) : discounts[k - 1]; };
    std::vector<std::pair<T, Date>> cashflows = inputs.cashflows;
    std::vector<FloatingLayout<T>> layouts;
    for (std::size_t i = 0; i < periods.size(); ++i) {
        if (!periods[i]) continue;
        const FloatingCouponPeriod& period = *periods[i];
        const std::uint64_t start = step_of(period.accrual_start, 0);
        const std::uint64_t end = step_of(period.accrual_end, 1);
        const std::uint64_t payment = step_of(cashflows[i].second, 1);
        // A period too short to separate on the grid, say with start and end both at step 3, stays
        // a plain cashflow at today's amount.
        if (start >= end || start >= payment) continue;
        const double notional = period.notional;
        // Today's amount less the discount curve's own forward amount over the period:
        // the index's basis to that curve and the spread, a plain amount at payment.
        const T start_factor = CORVANE_TRY(inputs.discount_curve->discount_factor(period.accrual_start));
        const T end_factor = CORVANE_TRY(inputs.discount_curve->discount_factor(period.accrual_end));
        cashflows[i].first = cashflows[i].first - notional * (start_factor / end_factor);
        // Takes off the spread between start and payment: 100 at a spread of 0.01 over three steps
        // of 0.25 becomes 100 exp(-0.0075), about 99.25.
        T start_amount = notional * exp(-spread * (static_cast<double>(payment - start) * dt));
        // A payment on another step than the period's end is adjusted by today's curve between the
        // two, not by the state.
        if (payment != end) start_amount = start_amount * (discount(payment) / discount(end));
        layouts.push_back({start, payment, start_amount});
    }
    // Laid afresh because the amounts have changed; adding to the earlier sums would count each
    // payment twice.
    events.cashflows.assign(n + 1, T(0.0));
    lay_cashflows(events, cashflows, settlement, day_counter);
    events.forfeits.assign(n + 1, T(0.0));
    for (const FloatingLayout<T>& layout : layouts) {
        events.cashflows[layout.start] = events.cashflows[layout.start] + layout.start_amount;
        // A call from the start step up to, but not including, payment ends the bond with the
        // start amount laid and the coupon unpaid. The forfeit is that amount grown to step k: at
        // zero spread, 100 with factors 0.98 at the start and 0.96 at k becomes 102.08. Coupons
        // overlapping at a step add up.
        for (std::uint64_t k = layout.start; k < layout.payment; ++k) {
            if (!events.exercises[k]) continue;
            const double grown = static_cast<double>(k - layout.start) * dt;
            events.forfeits[k] = events.forfeits[k] + layout.start_amount * (discount(layout.start) / discount(k)) *
                                                          exp(spread * grown);
        }
    }
    return {};
}

// The template bodies live here, so other sources can link only the number types instantiated
// below; a new one needs its own set.
template Result<BondGrid> bond_grid<double>(const std::vector<std::pair<double, Date>>&, Date,
                                            const TimeGridConfiguration&);
template Result<BondGrid> bond_grid<DualFwd>(const std::vector<std::pair<DualFwd, Date>>&, Date,
                                             const TimeGridConfiguration&);
template Result<std::vector<double>> grid_discount_factors<double>(const YieldTermStructure<double>&, Date, DayCounter,
                                                                   double, std::uint64_t);
template Result<std::vector<DualFwd>> grid_discount_factors<DualFwd>(const YieldTermStructure<DualFwd>&, Date,
                                                                     DayCounter, double, std::uint64_t);
template Result<BondEvents<double>> build_bond_events<double>(const Leg<DualFwd>&, double,
                                                              const std::vector<CallScheduleEntry>&,
                                                              const std::vector<std::pair<double, Date>>&, Date,
                                                              const TimeGridConfiguration&);
template Result<BondEvents<DualFwd>> build_bond_events<DualFwd>(const Leg<DualFwd>&, double,
                                                                const std::vector<CallScheduleEntry>&,
                                                                const std::vector<std::pair<DualFwd, Date>>&, Date,
                                                                const TimeGridConfiguration&);
template Result<void> lay_floating_coupons<double>(BondEvents<double>&, const CallableBondInputs<double>&,
                                                   const std::vector<double>&, const double&,
                                                   const TimeGridConfiguration&);
template Result<void> lay_floating_coupons<DualFwd>(BondEvents<DualFwd>&, const CallableBondInputs<DualFwd>&,
                                                    const std::vector<DualFwd>&, const DualFwd&,
                                                    const TimeGridConfiguration&);

}  // namespace corvane
