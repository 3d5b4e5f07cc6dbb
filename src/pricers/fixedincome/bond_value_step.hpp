// The bond value step: values a bond position once on active numbers, recorded on
// the calling thread's tape when the state is swept (its tape use), from the state
// the front end prepared, and leaves the signed value and the spread (a tape input
// when recorded) in the state for the sensitivities. The callable forms first make
// the model's sigmas active, linked to the volatility quotes the model was
// calibrated from.
#pragma once

#include <memory>
#include <optional>

#include "discount_policies/discount_policy.hpp"
#include "foundation/errors/result.hpp"
#include "instruments/fixedincome/fixed_rate_bond.hpp"
#include "instruments/fixedincome/stepped_coupon_bond.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "pricers/fixedincome/callable_bond_model.hpp"

namespace corvane {

// Recording is switched off on every way out. ValueNotSet "Bond market data"
// without response, NotFound "Bond discount curve" when the response lacks the
// discount index; other errors unchanged.
Result<double> record_bond_value(const BondPosition<FixedRateBond<DualFwd>>& position, BondValuationState& state);

// The model with sigmas chained to the response's volatility inputs; none stays none.
Result<std::optional<ActiveCallableBondModel>> activate_callable_bond_model(
    const std::optional<CallableBondModel>& model, const BondValuationState& state);
Result<std::optional<ActiveFourierCallableBondModel>> activate_callable_bond_model_fourier(
    const std::optional<FourierCallableBondModel>& model, const BondValuationState& state);

Result<double> record_callable_bond_value_tree(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                               const BondPosition<SteppedCouponBond>& position,
                                               BondValuationState& state,
                                               const std::optional<CallableBondModel>& model);
Result<double> record_callable_bond_value_fourier(const std::shared_ptr<const DiscountPolicy>& discount_policy,
                                                  const BondPosition<SteppedCouponBond>& position,
                                                  BondValuationState& state,
                                                  const std::optional<FourierCallableBondModel>& model);

}  // namespace corvane
