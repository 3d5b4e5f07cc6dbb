/*
 * Finds the spread at which a bond's value meets a target by giving one shared search a function
 * from spread to value, built on plain spread discounting, the tree pricer or the Fourier pricer.
 */
#include "pricers/fixedincome/bond_anchor_solve.hpp"

#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"

namespace corvane {

Result<double> solve_bond_anchor(const BondAnchorContext& context) {
    return solve_bond_anchor_with(
        [&](double spread) { return discounted_value_at_spread<double>(context.inputs, spread); }, context.target);
}

// Each trial spread reprices the bond with the same inputs and model.
Result<double> solve_bond_anchor_tree(const TreeBondAnchorContext& context) {
    return solve_bond_anchor_with(
        [&](double spread) { return TreeBasedBondPricer::price(context.inputs, context.model, spread); },
        context.target);
}

Result<double> solve_bond_anchor_fourier(const FourierBondAnchorContext& context) {
    return solve_bond_anchor_with(
        [&](double spread) { return BackwardFourierEvolutionBondPricer::price(context.inputs, context.model, spread); },
        context.target);
}

}  // namespace corvane
