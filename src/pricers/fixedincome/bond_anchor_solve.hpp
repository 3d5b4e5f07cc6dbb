// The spread at which a bond's model reproduces the value implied by a price
// anchor: the z-spread of a straight bond (spread discounting) or the
// option-adjusted spread of a callable one (tree or Fourier pricer). Plain numbers
// only; nothing is recorded. Errors of the value function end the solve
// unchanged; Solver "Could not bracket bond root: f({})={}, f({})={}" and "Bond
// root solve did not converge after 256 iterations" otherwise.
#pragma once

#include <optional>

#include "foundation/errors/result.hpp"
#include "pricers/fixedincome/bond_records.hpp"
#include "pricers/fixedincome/callable_bond_model.hpp"

namespace corvane {

struct BondAnchorContext {
    const CallableBondInputs<double>& inputs;
    double target;
};

struct TreeBondAnchorContext {
    const CallableBondInputs<double>& inputs;
    const std::optional<CallableBondModel>& model;
    double target;
};

struct FourierBondAnchorContext {
    const CallableBondInputs<double>& inputs;
    const std::optional<FourierCallableBondModel>& model;
    double target;
};

Result<double> solve_bond_anchor(const BondAnchorContext& context);
Result<double> solve_bond_anchor_tree(const TreeBondAnchorContext& context);
Result<double> solve_bond_anchor_fourier(const FourierBondAnchorContext& context);

// The search shared by the three: the spread s with V(s) = target, V falling in s.
template <class ValueFunction>
Result<double> solve_bond_anchor_with(ValueFunction&& value, double target);

}  // namespace corvane

#include "pricers/fixedincome/bond_root_search.hpp"

namespace corvane {

template <class ValueFunction>
Result<double> solve_bond_anchor_with(ValueFunction&& value, double target) {
    const auto residual = [&](double spread) -> Result<double> {
        const double v = CORVANE_TRY(value(spread));
        return v - target;
    };
    return bond_root_search(residual, BondRootBracket{-10.0, -0.05, 0.05, true});
}

}  // namespace corvane
