// What every LGM path's steps share once planned (LgmMarketModel::plan_integrated_rates):
// the integrals of the curves' short rates, the FX steps with the rate states'
// drifts, how far each factor is stepped, and the step inputs the paths' step nodes
// read below the tape mark.
#pragma once

#include <cstddef>
#include <optional>
#include <vector>

#include "ad/forward.hpp"
#include "models/lgm/lgm_fx_step_plan.hpp"
#include "models/lgm/lgm_plan_tape.hpp"
#include "models/lgm/lgm_rate_integral_plan.hpp"
#include "models/market_model.hpp"

namespace corvane {

struct LgmStepPlan {
    std::vector<IntegratedRate> rates;  // the curves whose short rates the paths integrate
    std::vector<LgmIntegralPlan> integrals;  // one per rate
    bool integrals_planned = false;
    std::vector<std::vector<LgmFxStep>> fx_steps;  // per FX factor, per step
    // Per rate factor, whether a path's drift of its state on a step may differ from
    // the planned one (planned with the FX steps): only then do the paths compare them.
    std::vector<bool> drift_compared;
    // Per rate factor and per FX factor, the last step a date's answers read it on
    // (planned with the FX steps; empty: every step). A path stops stepping a foreign
    // rate state, its integrals and an FX rate past it: nothing reads them later.
    std::vector<std::size_t> state_reach;
    std::vector<std::size_t> fx_reach;
    // Per integral, the same: the last step a request on its index is answered on,
    // or one of its points lies in.
    std::vector<std::size_t> integral_reach;
    // The keys of the integrals' point normals a path draws, in the order it draws
    // them (integrate_step), so that a path draws them all at once (begin_path).
    std::vector<std::uint64_t> point_keys;
    // Per step, each rate state's mean drift over it (planned with the FX steps).
    std::vector<std::vector<DualFwd>> state_drifts;
    // Per step, each foreign rate state's step volatility where its model's
    // parameters are plain numbers, the same on every path (else none).
    std::vector<std::vector<std::optional<double>>> state_volatilities;
    bool fx_steps_planned = false;
    // What the FX steps and rate integrals of every path read below the tape mark, in
    // the order of each step's inputs: an integral's shift, loading on the state's
    // increment, the state's drift, loading on the step's normal and its own normal;
    // an FX step's shift, then per rate factor its loadings on the state and on the
    // increment, the state's drift and the loadings on the own and the extra normal,
    // then those on the later factors' normals.
    std::vector<DualFwd> step_inputs;
    LgmPlanTape recorded_on;  // the tape the nodes above live on

    // Whether a path moves integral r over step s: its step moves, within its reach.
    bool integral_moves(std::size_t r, std::size_t s) const {
        return s < integrals[r].steps.size() && integrals[r].steps[s].moves &&
               (r >= integral_reach.size() || s <= integral_reach[r]);
    }
};

}  // namespace corvane
