// The recombining trinomial lattice of the one-factor Hull-White state x (the
// short rate less a deterministic shift) on a uniform time grid, fitted to a
// discount curve by forward induction of state prices. Level i sits at i dt; node
// j of level i has state j x state_spacing[i] and, over step i, short rate
// fitted_shift[i] + j x state_spacing[i]. Not truncated: every level holds exactly
// the nodes the branching of the level before reaches. Built fresh per valuation
// on plain numbers; the active pricer differentiates it with its own reverse pass
// (hull_white_lattice_adjoint) instead of recording it node by node.
#pragma once

#include <cstdint>
#include <vector>

#include "foundation/errors/result.hpp"

namespace corvane {

struct LatticeTransition {
    std::int64_t down_node;    // k - 1
    std::int64_t middle_node;  // k
    std::int64_t up_node;      // k + 1
    double down_probability;
    double middle_probability;
    double up_probability;
};

struct HullWhiteLattice {
    std::vector<double> state_spacing;  // n + 1; levels 0 and 1 share the first
    // levels[i]: the nodes of level i, ascending (n + 1 levels).
    std::vector<std::vector<std::int64_t>> levels;
    // transitions[i][p]: the transition of node levels[i][p] (n levels).
    std::vector<std::vector<LatticeTransition>> transitions;
    std::vector<double> fitted_shift;  // n
    // state_prices[i][p]: the Arrow-Debreu price of node levels[i][p] (n levels),
    // kept for the reverse pass.
    std::vector<std::vector<double>> state_prices;

    std::uint64_t steps() const { return fitted_shift.size(); }
};

// The most nodes a lattice may hold over all its levels; a grid that would need
// more is refused before anything is allocated.
inline constexpr std::uint64_t max_lattice_nodes = std::uint64_t{1} << 23;

// Built from the step variances V_0..V_(n-1) and the curve's discount factors at
// the grid times, discounts[i] = P(t_(i+1)). Variances of at most 2^-52 everywhere
// give the one-node degenerate lattice. InvalidValue "Hull-White tree requires
// positive variance on each stochastic interval", "Hull-White lattice produced a
// negative transition probability", "Bond lattice requires positive discount
// factors", and "Hull-White lattice needs {} nodes, more than the {} a valuation
// may use; use fewer time steps" for a grid that cannot fit.
Result<HullWhiteLattice> build_hull_white_lattice(std::uint64_t n, double dt, double alpha,
                                                  const std::vector<double>& step_variances,
                                                  const std::vector<double>& discounts);

// Adjoints flowing into the lattice from what was computed on it, per level:
// spacing[i] (n + 1), shift[i] (n), probabilities[i][3 p + {0, 1, 2}] for the down,
// middle and up probabilities of transition p of level i.
struct LatticeAdjoints {
    std::vector<double> spacing;
    std::vector<double> shift;
    std::vector<std::vector<double>> probabilities;
};

// The reverse pass of build_hull_white_lattice: carries the given adjoints (the
// probability adjoints are consumed) through the forward induction and the
// branching on to the step variances and the discount factors, adding to both.
void hull_white_lattice_adjoint(const HullWhiteLattice& lattice, double dt, double alpha,
                                const std::vector<double>& step_variances, const std::vector<double>& discounts,
                                LatticeAdjoints& adjoints, std::vector<double>& variance_adjoints,
                                std::vector<double>& discount_adjoints);

}  // namespace corvane
