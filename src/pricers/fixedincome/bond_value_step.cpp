/*
 * Prices a bond position in one pass on dual numbers and leaves the results in the caller's state.
 * A shared template opens the recording, activates the model, resolves the coupons, keeps the
 * cashflows after settlement, finds the discount curve and hands all of it to a pricer as one
 * input record. The entry points differ in the call windows, the activation and the pricer they
 * plug into that template. The Fourier activation builds on the tree one and adds its state grid.
 */
#include "pricers/fixedincome/bond_value_step.hpp"

#include <utility>
#include <vector>

#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"
#include "pricers/fixedincome/bond_support.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"
#include "pricers/position.hpp"
#include "pricers/valuation_state.hpp"

namespace corvane {

namespace {

// The steps shared by every bond: `activate` makes the model active (after the
// market inputs are registered), `value` prices the active inputs at the spread.
template <class Bond, class Activate, class Value>
Result<double> record_value(const BondPosition<Bond>& position, const std::vector<CallScheduleEntry>& call_windows,
                            BondValuationState& state, Activate&& activate, Value&& value) {
    // Must stay a named local: its scope spans the whole function, so each early return below also
    // ends the recording.
    const ValueRecording recording(state.tape, state.response, CubeInputs::Linked);
    if (!state.response) return CoreError::value_not_set("Bond market data");
    auto active_model = CORVANE_TRY(activate());
    // Created while the recording is open, so that the spread can be a tape input; this same
    // object is stored in the state for the sensitivities.
    const DualFwd spread = DualFwd::variable(state.spread_value);
    ResolvedLeg resolved = CORVANE_TRY(resolve_bond_coupons(position.bond.leg, *state.response, state.evaluation_date));
    const std::vector<BondCashflow> flows =
        CORVANE_TRY(bond_cashflows_after_settlement(resolved.leg, state.settlement_date, resolved.floating_rates));
    const auto curve = state.response->elements.discount_curves.find(state.discount_index);
    if (curve == state.response->elements.discount_curves.end()) {
        return CoreError::not_found("Bond discount curve");
    }
    // The inputs hold a plain pointer into this guard, so it has to outlive the pricer call below.
    const CurveReadGuard borrowed = curve->second.borrow();
    CallableBondInputs<DualFwd> inputs;
    inputs.discount_curve = &borrowed.get();
    // Both lists grow together: entry i of each describes the same cashflow.
    for (const BondCashflow& flow : flows) {
        inputs.cashflows.emplace_back(flow.amount, flow.payment_date);
        inputs.floating_periods.push_back(flow.floating);
    }
    // A copy, because the resolved leg is moved into the state further down.
    inputs.leg = resolved.leg;
    inputs.call_windows = call_windows;
    inputs.units = position.bond.units;
    inputs.valuation_date = state.evaluation_date;
    inputs.day_counter = state.spread_day_counter;
    inputs.tape = state.tape;
    const DualFwd unsigned_value = CORVANE_TRY(value(inputs, active_model, spread));
    // The sign is applied in dual arithmetic so that it reaches the derivatives too: with a sign
    // of -1, a value of 98.5 becomes -98.5 and its spread derivative flips as well.
    const DualFwd signed_value = DualFwd::mul(unsigned_value, DualFwd(side_sign(position.side)));
    // Results are written only once the pricer has succeeded; after an earlier error the state
    // keeps its previous legs, fixings, price and spread.
    state.legs = {std::move(resolved.leg)};
    std::vector<std::optional<double>> fixings;
    fixings.reserve(resolved.floating_rates.size());
    // Periods without a rate stay as empty entries, so positions still match the resolved rates: a
    // rate of 0.03 followed by none gives 0.03, none.
    for (const std::optional<DualFwd>& rate : resolved.floating_rates) {
        fixings.push_back(rate ? std::optional(rate->v()) : std::nullopt);
    }
    state.floating_fixings = std::move(fixings);
    state.price = signed_value;
    state.spread = spread;
    return signed_value.v();
}

}  // namespace

// Passes no call windows and an activation that merely returns a placeholder, which the pricing
// lambda ignores.
Result<double> record_bond_value(const BondPosition<FixedRateBond<DualFwd>>& position, BondValuationState& state) {
    return record_value(
        position, {}, state, []() -> Result<bool> { return true; },
        [](const CallableBondInputs<DualFwd>& inputs, bool, const DualFwd& spread) {
            return discounted_value_at_spread_ad(inputs, spread);
        });
}

Result<std::optional<ActiveCallableBondModel>> activate_callable_bond_model(
    const std::optional<CallableBondModel>& model, const BondValuationState& state) {
    // Tested before the response, so a bond without a model gets an empty result here rather than
    // an error.
    if (!model) return std::optional<ActiveCallableBondModel>();
    if (!state.response) return CoreError::value_not_set("Bond market data");
    ActiveCalibratedHullWhite active =
        CORVANE_TRY(chain_hull_white_vol_sensitivities(model->model, *state.response, state.tape));
    return std::optional<ActiveCallableBondModel>(ActiveCallableBondModel{std::move(active), model->time_grid});
}

Result<std::optional<ActiveFourierCallableBondModel>> activate_callable_bond_model_fourier(
    const std::optional<FourierCallableBondModel>& model, const BondValuationState& state) {
    if (!model) return std::optional<ActiveFourierCallableBondModel>();
    // The inner model is always present at this point, so a successful result is never empty and
    // can be dereferenced below.
    std::optional<ActiveCallableBondModel> active = CORVANE_TRY(activate_callable_bond_model(model->model, state));
    return std::optional<ActiveFourierCallableBondModel>(
        ActiveFourierCallableBondModel{std::move(*active), model->fourier_grid});
}

Result<double> record_callable_bond_value_tree(const std::shared_ptr<const DiscountPolicy>&,
                                               const BondPosition<SteppedCouponBond>& position,
                                               BondValuationState& state,
                                               const std::optional<CallableBondModel>& model) {
    return record_value(
        position, position.bond.call_schedule, state, [&] { return activate_callable_bond_model(model, state); },
        [](const CallableBondInputs<DualFwd>& inputs, const std::optional<ActiveCallableBondModel>& active,
           const DualFwd& spread) { return TreeBasedBondPricer::price_ad(inputs, active, spread); });
}

Result<double> record_callable_bond_value_fourier(const std::shared_ptr<const DiscountPolicy>&,
                                                  const BondPosition<SteppedCouponBond>& position,
                                                  BondValuationState& state,
                                                  const std::optional<FourierCallableBondModel>& model) {
    return record_value(
        position, position.bond.call_schedule, state,
        [&] { return activate_callable_bond_model_fourier(model, state); },
        [](const CallableBondInputs<DualFwd>& inputs, const std::optional<ActiveFourierCallableBondModel>& active,
           const DualFwd& spread) { return BackwardFourierEvolutionBondPricer::price_ad(inputs, active, spread); });
}

}  // namespace corvane
