/*
 * Values a callable bond by stepping back through a trinomial short-rate lattice, and
 * differentiates that value with a hand-written reverse pass. induct drives the work: it fixes the
 * step grid, prepares events, variances and discount factors, lays the floating coupons, builds
 * the lattice on plain numbers and runs backward_induction. For recorded DualFwd inputs the levels
 * kept by that pass feed backward_induction_adjoint, whose results go back through the lattice's
 * own adjoint and onto the tape as one node. Without a model, price and price_ad skip the lattice
 * and discount at the spread.
 */
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"

#include <cmath>
#include <span>
#include <string>
#include <type_traits>
#include <vector>

#include "ad/composites.hpp"

#include "pricers/fixedincome/bond_events.hpp"
#include "pricers/fixedincome/bond_market_data.hpp"
#include "pricers/lattice/hull_white_lattice.hpp"

namespace corvane {

namespace {

// Nodes carry signed indices while the arrays start at 0, so `first` must be the lowest node of
// the same level: with first = -2, node -2 maps to 0 and node 1 to 3. A node below `first` would
// wrap to a huge index.
std::size_t node_offset(std::int64_t node, std::int64_t first) { return static_cast<std::size_t>(node - first); }

// The bond's cash and call events on the lattice, in plain numbers.
struct TreeEvents {
    // One entry per level, 0 to n: entry n seeds the last level, the others are added after the
    // call test.
    std::vector<double> cashflows;
    // Not owned: points into the BondEvents held by induct, which has to outlive both passes.
    const std::vector<std::optional<double>>* exercises;
    std::vector<double> forfeits;  // empty without floating coupons the model sets
    double dt;
    double spread;
};

// One node's value before its own cashflow: the discounted expectation of the
// level above, capped by the call amount where the issuer may call.
struct NodeValue {
    // Kept apart from the product because the reverse pass needs both factors: the discount is the
    // derivative with respect to the expectation, and the expectation enters the derivative with
    // respect to the rate.
    double discount;
    double expectation;
    double continuation;
    bool called;  // the call amount, not the continuation, is the value (ties too)
};

// Both passes call this, so the reverse pass meets the same call decision as the forward one.
// `above` holds the values of level + 1 and `first` is that level's lowest node; `level` must be
// below n, as the last level has no transitions to follow.
NodeValue node_value(const HullWhiteLattice& lattice, std::uint64_t level, std::size_t p, const TreeEvents& events,
                     const std::vector<double>& above, std::int64_t first) {
    const LatticeTransition& branch = lattice.transitions[level][p];
    const double j = static_cast<double>(lattice.levels[level][p]);
    // With j = 2, spacing 0.01, shift 0.03, spread 0.005 and dt = 0.5 the rate is 0.055 and the
    // discount exp(-0.0275), about 0.9729.
    const double discount =
        std::exp(-events.dt * ((j * lattice.state_spacing[level] + lattice.fitted_shift[level]) + events.spread));
    // The target nodes come from the transition, not from j, so the branching may differ from node
    // to node. Probabilities 1/6, 2/3, 1/6 over values 98, 100, 103 give 100.17.
    const double expectation = (branch.down_probability * above[node_offset(branch.down_node, first)] +
                                branch.middle_probability * above[node_offset(branch.middle_node, first)]) +
                               branch.up_probability * above[node_offset(branch.up_node, first)];
    NodeValue value{discount, expectation, discount * expectation, false};
    value.called =
        issuer_calls(value.continuation, (*events.exercises)[level], forfeit_at(events.forfeits, level));
    return value;
}

// Backward induction from the last level; `levels`, when given, keeps every
// level's values (dense by node offset) for the reverse pass.
double backward_induction(const HullWhiteLattice& lattice, const TreeEvents& events,
                          std::vector<std::vector<double>>* levels) {
    const std::uint64_t n = lattice.steps();
    std::int64_t first = lattice.levels[n].front();
    // At the last level each node is worth that level's cashflow, with no call test. The array
    // spans the node range, so nodes -2 to 2 take 5 entries.
    std::vector<double> above(node_offset(lattice.levels[n].back(), first) + 1, events.cashflows[n]);
    if (levels) levels->resize(n + 1);
    // The decrement inside the test lets an unsigned counter run from n - 1 down to 0 without
    // wrapping.
    for (std::uint64_t level = n; level-- > 0;) {
        const std::vector<std::int64_t>& nodes = lattice.levels[level];
        const std::int64_t here = nodes.front();
        std::vector<double> values(node_offset(nodes.back(), here) + 1, 0.0);
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            // The cashflow is added after the call test, so the issuer's decision compares values
            // that leave out this level's own cashflow.
            values[node_offset(nodes[p], here)] =
                node_value(lattice, level, p, events, above, first).continuation + events.cashflows[level];
        }
        // Moved out only after the node loop, which still reads `above`; the next line then
        // refills it, and `first` has to change with it or the offsets would be off.
        if (levels) (*levels)[level + 1] = std::move(above);
        above = std::move(values);
        first = here;
    }
    // Read before the move below, which empties `above`.
    const double result = above[node_offset(0, first)];
    if (levels) (*levels)[0] = std::move(above);
    return result;
}

// The derivatives of the root value in the inputs of the lattice and the events.
struct TreeAdjoints {
    LatticeAdjoints lattice;
    std::vector<double> cashflows;
    std::vector<double> forfeits;  // as many as the events'
    double spread = 0.0;
};

// Reverse pass of the backward induction, level 0 upwards.
TreeAdjoints backward_induction_adjoint(const HullWhiteLattice& lattice, const TreeEvents& events,
                                        const std::vector<std::vector<double>>& levels) {
    const std::uint64_t n = lattice.steps();
    TreeAdjoints adjoints;
    // Spacing has an entry for each of the n + 1 levels, shift only for the n levels that
    // discount. This pass leaves spacing[n] at 0, since no rate is taken at the last level.
    adjoints.lattice.spacing.assign(n + 1, 0.0);
    adjoints.lattice.shift.assign(n, 0.0);
    adjoints.lattice.probabilities.resize(n);
    adjoints.cashflows.assign(n + 1, 0.0);
    adjoints.forfeits.assign(events.forfeits.size(), 0.0);
    std::vector<double> here_adjoints{1.0};  // level 0 holds node 0 alone
    // Going up from the root, a node's adjoint is complete before it is used, because
    // contributions to a level come only from the level just before it.
    for (std::uint64_t level = 0; level < n; ++level) {
        const std::vector<std::int64_t>& nodes = lattice.levels[level];
        const std::int64_t here = nodes.front();
        const std::int64_t first = lattice.levels[level + 1].front();
        const std::vector<double>& above = levels[level + 1];
        std::vector<double> above_adjoints(above.size(), 0.0);
        std::vector<double>& probabilities = adjoints.lattice.probabilities[level];
        probabilities.assign(3 * nodes.size(), 0.0);
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            const double bar = here_adjoints[node_offset(nodes[p], here)];
            // Nothing of the root value depends on such a node, for example one reached only
            // through called nodes.
            if (bar == 0.0) continue;
            // Done before the call test, because the cashflow is added to the node's value whether
            // or not the bond is called.
            adjoints.cashflows[level] += bar;
            const NodeValue value = node_value(lattice, level, p, events, above, first);
            // The call amounts are plain numbers without derivatives, so a called node passes
            // nothing on to the rate, the probabilities or the level above.
            if (value.called) {
                // Worth the call amount less the forfeit.
                if (!adjoints.forfeits.empty()) adjoints.forfeits[level] -= bar;
                continue;
            }
            const LatticeTransition& branch = lattice.transitions[level][p];
            const double expectation_bar = bar * value.discount;
            // d/dz of exp(-dt z) X for z = j spacing + shift + spread.
            const double exponent_bar = -events.dt * bar * value.expectation * value.discount;
            // The rate is j times the spacing plus shift plus spread, so only the spacing picks up
            // the factor j: at j = -2 an exponent_bar of -3 adds 6 to the spacing and -3 to shift
            // and spread.
            adjoints.lattice.spacing[level] += exponent_bar * static_cast<double>(nodes[p]);
            adjoints.lattice.shift[level] += exponent_bar;
            adjoints.spread += exponent_bar;
            // Plain assignment suffices because each node owns its three slots, placed by list
            // position p rather than by node index, in the order down, middle, up.
            probabilities[3 * p] = expectation_bar * above[node_offset(branch.down_node, first)];
            probabilities[3 * p + 1] = expectation_bar * above[node_offset(branch.middle_node, first)];
            probabilities[3 * p + 2] = expectation_bar * above[node_offset(branch.up_node, first)];
            // Accumulated, since neighbouring nodes can branch to the same target.
            above_adjoints[node_offset(branch.down_node, first)] += expectation_bar * branch.down_probability;
            above_adjoints[node_offset(branch.middle_node, first)] += expectation_bar * branch.middle_probability;
            above_adjoints[node_offset(branch.up_node, first)] += expectation_bar * branch.up_probability;
        }
        here_adjoints = std::move(above_adjoints);
    }
    // All last-level nodes share one cashflow, so its derivative is the sum of their adjoints.
    // With a single step, an uncalled root and a root discount of 0.95, this gives 0.95, as the
    // probabilities sum to one.
    for (const double bar : here_adjoints) adjoints.cashflows[n] += bar;
    return adjoints;
}

// A value the lattice could not hold: where the state spreads so far over the
// bond's life that its outer nodes' values overflow, the induction gives no number.
Result<double> finite_lattice_value(double value) {
    // Rejects NaN as well as the infinities, since an overflow can turn into either on its way to
    // the root.
    if (std::isfinite(value)) return value;
    return CoreError::invalid_value(
        "Hull-White lattice: the bond's values overflow at the lattice's outer nodes, where the model's state "
        "spreads over the bond's life; a larger alpha or a smaller sigma holds it");
}

// T is double or DualFwd, but the lattice is built on plain numbers in both cases. The mean
// reversion alpha is not among the recorded inputs, so no sensitivity to it comes out.
template <class T>
Result<T> induct(const CallableBondInputs<T>& inputs, const ShortRateModelView<T>& model, const T& spread) {
    const BondGrid grid = CORVANE_TRY(bond_grid(inputs.cashflows, inputs.valuation_date, model.time_grid));
    const std::uint64_t n = grid.steps;
    if (n >= 4294967296ull) return CoreError::invalid_value("Bond lattice step count exceeds u32");
    // The check comes before any per-step array is built here, so an oversized grid costs only an
    // error message.
    if (n + 1 > max_lattice_nodes) {
        return CoreError::invalid_value("Hull-White lattice needs " + std::to_string(n + 1) + " nodes, more than the " +
                                        std::to_string(max_lattice_nodes) +
                                        " a valuation may use; use fewer time steps");
    }
    BondEvents<T> events = CORVANE_TRY(build_bond_events<T>(inputs.leg, inputs.units, inputs.call_windows,
                                                            inputs.cashflows, inputs.valuation_date,
                                                            model.time_grid));
    // All steps have equal length: a horizon of 2.5 over 10 steps gives 0.25.
    const double dt = events.horizon / static_cast<double>(n);
    const std::vector<T> variances = CORVANE_TRY(resolve_hull_white_sigma_schedule<T>(
        model.alpha, std::span<const SigmaNode<T>>(*model.sigma_schedule), n, dt));
    const std::vector<T> discounts = CORVANE_TRY(grid_discount_factors<T>(
        *inputs.discount_curve, inputs.valuation_date, model.time_grid.day_counter, dt, n));
    // Works on `events` in place. It needs the discount factors, and must come before the
    // values_of copies below, or the induction would run without these coupons.
    CORVANE_TRY(lay_floating_coupons<T>(events, inputs, discounts, spread, model.time_grid));
    const std::vector<double> plain_variances = values_of(variances);
    const std::vector<double> plain_discounts = values_of(discounts);
    const HullWhiteLattice lattice =
        CORVANE_TRY(build_hull_white_lattice(n, dt, model.alpha, plain_variances, plain_discounts));
    const TreeEvents tree_events{values_of(events.cashflows), &events.exercises, values_of(events.forfeits), dt,
                                 value_of(spread)};
    if constexpr (std::is_same_v<T, double>) {
        return finite_lattice_value(backward_induction(lattice, tree_events, nullptr));
    } else {
        // The induction is differentiated by its own reverse pass over the stored
        // levels and enters the tape as one node over the variances, the discount
        // factors, the cashflows and the spread; unrecorded, the value alone.
        if (inputs.tape == TapeUse::ValueOnly) {
            return T(CORVANE_TRY(finite_lattice_value(backward_induction(lattice, tree_events, nullptr))));
        }
        std::vector<std::vector<double>> levels;
        const double value = CORVANE_TRY(finite_lattice_value(backward_induction(lattice, tree_events, &levels)));
        TreeAdjoints adjoints = backward_induction_adjoint(lattice, tree_events, levels);
        // Frees the stored level values, which the reverse pass alone needed, before the lattice
        // adjoint runs.
        levels = {};
        std::vector<double> variance_adjoints(n, 0.0);
        std::vector<double> discount_adjoints(n, 0.0);
        // Carries the derivatives from spacing, shift and probabilities back to the variances and
        // discount factors, using the same plain inputs the lattice was built from.
        hull_white_lattice_adjoint(lattice, dt, model.alpha, plain_variances, plain_discounts, adjoints.lattice,
                                   variance_adjoints, discount_adjoints);
        // Each input goes in beside its own adjoints, so the two must agree in length and order;
        // the forfeits are empty on both sides when there are none.
        return record_bond_valuation(value, variances, variance_adjoints, discounts, discount_adjoints,
                                     events.cashflows, adjoints.cashflows, events.forfeits, adjoints.forfeits, spread,
                                     adjoints.spread);
    }
}

}  // namespace

Result<CallableBondSetup<CallableBondModel>> TreeBasedBondPricer::check_configuration(
    const SteppedCouponBond& bond, const MarketIndex& discount_index, const PricingEnvironment& environment,
    std::span<const CurrencyPair> fx_pairs) {
    // The empty model returned here is what later sends price and price_ad down the
    // spread-discounting path.
    if (bond.call_schedule.empty()) {
        MarketDataResponse response =
            CORVANE_TRY(resolve_bond_market_data(bond.leg, discount_index, environment, bond.identifier, fx_pairs));
        return CallableBondSetup<CallableBondModel>{std::move(response), std::nullopt};
    }
    const PricerConfiguration configuration = CORVANE_TRY(find_bond_pricer_configuration(environment));
    // Points into `configuration`, so that local must stay alive while `tree` is in use.
    const auto* tree = std::get_if<PricerImplementation::TreeBased>(&configuration.pricer.value);
    if (tree == nullptr) {
        return CoreError::invalid_value("TreeBasedBondPricer requires a TreeBased context configuration, got " +
                                        debug(configuration.pricer));
    }
    TimeGridConfiguration time_grid = tree->time_grid;
    MarketDataRequest request =
        CORVANE_TRY(bond_market_data_request(bond.leg, discount_index, bond_evaluation_date(environment), fx_pairs));
    BondPricingModel found = CORVANE_TRY(find_bond_pricing_model(std::move(request), discount_index, environment,
                                                                 configuration, time_grid, bond.identifier));
    return CallableBondSetup<CallableBondModel>{std::move(found.response), std::move(found.model)};
}

Result<double> TreeBasedBondPricer::price(const CallableBondInputs<double>& inputs,
                                          const std::optional<CallableBondModel>& model, double spread) {
    if (!model) return discounted_value_at_spread<double>(inputs, spread);
    return induct<double>(inputs, model_view(*model), spread);
}

// Whether derivatives are recorded on the lattice path depends on inputs.tape: with ValueOnly the
// result is a plain value wrapped as DualFwd.
Result<DualFwd> TreeBasedBondPricer::price_ad(const CallableBondInputs<DualFwd>& inputs,
                                              const std::optional<ActiveCallableBondModel>& model,
                                              const DualFwd& spread) {
    if (!model) return discounted_value_at_spread<DualFwd>(inputs, spread);
    return induct<DualFwd>(inputs, model_view(*model), spread);
}

}  // namespace corvane
