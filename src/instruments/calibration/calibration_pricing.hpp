// The pricing behind calibration residuals, on plain doubles: which curve
// discounts and which projects a leg, the present value of a leg, the residual of
// a two-leg swap, the price of a fixed leg per unit of disbursed notional, and a
// bond's price from a yield. The leg annuities serve the quote sensitivities of
// swap-like instruments (and the XVA engine).
#pragma once

#include <type_traits>
#include <vector>

#include "foundation/errors/result.hpp"
#include "instruments/cashflows/cashflow.hpp"
#include "instruments/cashflows/leg.hpp"
#include "instruments/side.hpp"
#include "quotes/calibration_instrument.hpp"

namespace corvane {

// A curve read on number type N: plain look-ups, or traced ones that record their
// partials on the active partials tape.
template <class N>
Result<N> discount_at(const CalibrationCurve& curve, Date date) {
    if constexpr (std::is_same_v<N, double>) return curve.discount_factor(date);
    else return curve.traced_discount_factor(date);
}
template <class N>
Result<N> forward_at(const CalibrationCurve& curve, Date start, Date end, const RateDefinition& definition) {
    if constexpr (std::is_same_v<N, double>) return curve.forward_rate(start, end, definition);
    else return curve.traced_forward_rate(start, end, definition);
}

// By the leg's asset class: FixedIncome legs through the fixed-income policy;
// InterestRate and Fx legs on the CSA index when the leg pays in the collateral
// currency, else on Collateral(leg currency, collateral currency); any other class
// InvalidValue "Unsupported asset class for discounting: <class>". A missing curve
// is NotFound "Missing discount curve <index>".
Result<const CalibrationCurve*> discount_curve_for_asset_class(const CalibrationCurveSet& curves,
                                                               const Leg<double>& leg);
// The discount index that choice names, before the curve look-up.
Result<MarketIndex> discount_index_for_leg(const SingleCurveCSADiscountPolicy& discount_policy,
                                           const FixedIncomeDiscountPolicy& fixed_income_policy,
                                           const Leg<double>& leg);

// Null for a leg without market index; NotFound "Missing forward curve <index>"
// when the set has no curve for it.
Result<const CalibrationCurve*> forward_curve_for_leg(const CalibrationCurveSet& curves, const Leg<double>& leg);

// Sum of the leg's discounted flows, signed +1 for LongReceive and -1 for PayShort
// (a disbursement counts against the sign). The coupons are only read: no fixing
// cell is written. The traced forms compute the same values and record their
// partials in the traced curve nodes (calibration_instrument.hpp).
Result<double> leg_present_value(const CalibrationCurveSet& curves, const Leg<double>& leg,
                                 const CalibrationCurve& discount_curve, const CalibrationCurve* forward_curve);
Result<Traced> traced_leg_present_value(const CalibrationCurveSet& curves, const Leg<double>& leg,
                                        const CalibrationCurve& discount_curve, const CalibrationCurve* forward_curve);

// Appends the leg, on its own discount and forward curves, to the plan as the
// plan's next leg (what leg_present_value computes, with its sign). False where
// the leg has a flow the plan cannot write out or where pricing it would fail;
// the plan is then not to be used.
bool add_leg_to_plan(const CalibrationCurveSet& curves, const Leg<double>& leg, CalibrationPlan& plan);
// A simple forward rate over [start, end] of the curve less `offset`, as the
// plan's next leg; false for a rate that is not simply compounded or an empty
// period.
bool add_forward_to_plan(const CalibrationCurve& curve, Date start, Date end, const RateDefinition& definition,
                         double offset, CalibrationPlan& plan);

// PV(first) + PV(second), each leg on its own discount and forward curve.
Result<double> swap_residual(const CalibrationCurveSet& curves, const Leg<double>& first, const Leg<double>& second);
Result<Traced> traced_swap_residual(const CalibrationCurveSet& curves, const Leg<double>& first,
                                    const Leg<double>& second);

// units x (discounted coupons and redemptions) / (disbursed notional), the same
// for either side.
Result<double> normalized_fixed_leg_price(const CalibrationCurveSet& curves, const Leg<double>& leg, double units,
                                          const CalibrationCurve& curve);
Result<Traced> traced_normalized_fixed_leg_price(const CalibrationCurveSet& curves, const Leg<double>& leg,
                                                 double units, const CalibrationCurve& curve);

// The normalised price of the leg on the flat curve of yield y, compounded by the
// leg rate's conventions from the initial disbursement date.
Result<double> bond_price_from_yield(const CalibrationCurveSet& curves, const Leg<double>& leg, double units,
                                     double yield);

// Sum over the fixed-rate (floating-rate) coupons of year fraction x notional x
// discount factor at payment, + for LongReceive and - for PayShort; other flows
// are skipped.
Result<double> fixed_leg_annuity(const std::vector<Cashflow<double>>& cashflows, Side side,
                                 const CalibrationCurve& discount_curve);
Result<double> floating_leg_annuity(const std::vector<Cashflow<double>>& cashflows, Side side,
                                    const CalibrationCurve& discount_curve);

}  // namespace corvane
