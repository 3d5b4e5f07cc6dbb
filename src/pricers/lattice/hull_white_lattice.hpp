// The recombining trinomial lattice of the one-factor Hull-White state x (the
// short rate less a deterministic shift) on a uniform time grid, fitted to a
// discount curve by forward induction of state prices. Level i sits at i dt; node
// j of level i has state j x state_spacing[i] and, over step i, short rate
// fitted_shift[i] + j x state_spacing[i]. Not truncated: every level holds exactly
// the nodes the branching of the level before reaches. Built fresh per valuation,
// on plain or active numbers.
#pragma once

#include <cstdint>
#include <vector>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane {

template <class T>
struct LatticeTransition {
    std::int64_t down_node;  // k - 1
    std::int64_t middle_node;  // k
    std::int64_t up_node;  // k + 1
    T down_probability;
    T middle_probability;
    T up_probability;
};

template <class T>
struct HullWhiteLattice {
    std::vector<T> state_spacing;  // n + 1; levels 0 and 1 share the first
    // levels[i]: the nodes of level i, ascending (n + 1 levels).
    std::vector<std::vector<std::int64_t>> levels;
    // transitions[i][p]: the transition of node levels[i][p] (n levels).
    std::vector<std::vector<LatticeTransition<T>>> transitions;
    std::vector<T> fitted_shift;  // n

    std::uint64_t steps() const { return fitted_shift.size(); }
};

// Variances of at most 2^-52 everywhere give the one-node degenerate lattice.
// InvalidValue "Hull-White tree requires positive variance on each stochastic
// interval", "Hull-White lattice produced a negative transition probability",
// "Bond lattice time index exceeds u32", "Bond lattice requires positive discount
// factors"; the curve's errors unchanged.
template <class T>
Result<HullWhiteLattice<T>> build_hull_white_lattice(std::uint64_t n, double dt, double alpha,
                                                     const std::vector<T>& step_variances,
                                                     const YieldTermStructure<T>& curve);

}  // namespace corvane
