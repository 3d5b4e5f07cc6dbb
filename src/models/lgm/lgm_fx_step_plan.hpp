// The plan of one LGM FX step: the exact linear form of the log FX move in the
// rate states, their increments and the step's normals, shared by every path.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ad/forward.hpp"

namespace corvane {

// One FX step, exact in the rates: ln X(T) - ln X(t) is the integral of the
// domestic short rate less the foreign one's, the drift and sigma (W_X(T) -
// W_X(t)), all jointly Gaussian with the rate states. As a linear form: shift
// (the foreign state's deterministic drift in it) + per rate factor k (on_state
// x_k(t) + on_increment (x_k(T) - x_k(t) - drift_k dt) + on_own z_k + on_extra
// w_k) + per factor from the first FX factor on, on_normal times its step normal;
// z_k is the own normal of state k's integrals, w_k a normal of the step and state
// of its own. The FX Brownian increment loads on each rate factor's Brownian
// increment, rebuilt exactly from that state's increment, z_k and w_k, through its
// row of the Cholesky factor, and on the later factors' normals.
struct LgmFxRateTerms {
    DualFwd on_state;
    DualFwd on_increment;
    DualFwd on_own;
    DualFwd on_extra;
};

// The step's linear form; `moves` false: a step too short to move the rate.
struct LgmFxStep {
    bool moves = false;
    std::uint32_t inputs = 0;  // its place among the step inputs
    DualFwd shift;
    std::vector<LgmFxRateTerms> rates;  // per rate factor
    std::vector<DualFwd> on_normals;    // per factor from the first FX factor
};

// A coefficient that vanishes: 0 without a node, so that its term adds nothing.
inline bool vanishes(const DualFwd& coefficient) { return coefficient.v() == 0.0 && !coefficient.has_node(); }

}  // namespace corvane
