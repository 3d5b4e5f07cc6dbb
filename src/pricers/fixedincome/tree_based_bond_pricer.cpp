#include "pricers/fixedincome/tree_based_bond_pricer.hpp"

#include <cmath>
#include <span>
#include <vector>

#include "pricers/fixedincome/bond_events.hpp"
#include "pricers/fixedincome/bond_market_data.hpp"
#include "pricers/lattice/hull_white_lattice.hpp"

namespace corvane {

namespace {

template <class T>
Result<T> induct(const CallableBondInputs<T>& inputs, const ShortRateModelView<T>& model, const T& spread) {
    using std::exp;
    using std::min;
    const BondEvents<T> events = CORVANE_TRY(build_bond_events<T>(inputs.leg, inputs.units, inputs.call_windows,
                                                                  inputs.cashflows, inputs.valuation_date,
                                                                  model.time_grid));
    const std::uint64_t n = events.steps;
    if (n >= 4294967296ull) return CoreError::invalid_value("Bond lattice step count exceeds u32");
    const double dt = events.horizon / static_cast<double>(n);
    const std::vector<T> variances = CORVANE_TRY(resolve_hull_white_sigma_schedule<T>(
        model.alpha, std::span<const SigmaNode<T>>(*model.sigma_schedule), n, dt));
    const HullWhiteLattice<T> lattice =
        CORVANE_TRY(build_hull_white_lattice<T>(n, dt, model.alpha, variances, *inputs.discount_curve));

    // Values of the level above, dense by node offset.
    std::int64_t first = lattice.levels[n].front();
    std::vector<T> above(static_cast<std::size_t>(lattice.levels[n].back() - first + 1), events.cashflows[n]);
    for (std::uint64_t level = n; level-- > 0;) {
        const std::vector<std::int64_t>& nodes = lattice.levels[level];
        const std::vector<LatticeTransition<T>>& transitions = lattice.transitions[level];
        const T& spacing = lattice.state_spacing[level];
        const T& shift = lattice.fitted_shift[level];
        const std::optional<double>& exercise = events.exercises[level];
        const std::int64_t here = nodes.front();
        std::vector<T> values(static_cast<std::size_t>(nodes.back() - here + 1), T(0.0));
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            const LatticeTransition<T>& branch = transitions[p];
            const T& down = above[static_cast<std::size_t>(branch.down_node - first)];
            const T& middle = above[static_cast<std::size_t>(branch.middle_node - first)];
            const T& up = above[static_cast<std::size_t>(branch.up_node - first)];
            T continuation = exp(-dt * ((static_cast<double>(nodes[p]) * spacing + shift) + spread)) *
                             ((branch.down_probability * down + branch.middle_probability * middle) +
                              branch.up_probability * up);
            if (exercise && !std::isnan(*exercise)) continuation = min(continuation, T(*exercise));
            values[static_cast<std::size_t>(nodes[p] - here)] = continuation + events.cashflows[level];
        }
        above = std::move(values);
        first = here;
    }
    return above[static_cast<std::size_t>(0 - first)];
}

}  // namespace

Result<CallableBondSetup<CallableBondModel>> TreeBasedBondPricer::check_configuration(
    const SteppedCouponBond& bond, const MarketIndex& discount_index, const PricingEnvironment& environment) {
    if (bond.call_schedule.empty()) {
        MarketDataResponse response = CORVANE_TRY(resolve_bond_market_data(bond.leg, discount_index, environment));
        return CallableBondSetup<CallableBondModel>{std::move(response), std::nullopt};
    }
    const PricerConfiguration configuration = CORVANE_TRY(find_bond_pricer_configuration(environment));
    const auto* tree = std::get_if<PricerImplementation::TreeBased>(&configuration.pricer.value);
    if (tree == nullptr) {
        return CoreError::invalid_value("TreeBasedBondPricer requires a TreeBased context configuration, got " +
                                        debug(configuration.pricer));
    }
    TimeGridConfiguration time_grid = tree->time_grid;
    BondPricingModel found = CORVANE_TRY(find_bond_pricing_model(
        bond_market_data_request(bond.leg, discount_index, bond_evaluation_date(environment)), discount_index,
        environment, configuration, time_grid));
    return CallableBondSetup<CallableBondModel>{std::move(found.response), std::move(found.model)};
}

Result<double> TreeBasedBondPricer::price(const CallableBondInputs<double>& inputs,
                                          const std::optional<CallableBondModel>& model, double spread) {
    if (!model) return discounted_value_at_spread<double>(inputs, spread);
    return induct<double>(inputs, model_view(*model), spread);
}

Result<DualFwd> TreeBasedBondPricer::price_ad(const CallableBondInputs<DualFwd>& inputs,
                                              const std::optional<ActiveCallableBondModel>& model,
                                              const DualFwd& spread) {
    if (!model) return discounted_value_at_spread<DualFwd>(inputs, spread);
    return induct<DualFwd>(inputs, model_view(*model), spread);
}

}  // namespace corvane
