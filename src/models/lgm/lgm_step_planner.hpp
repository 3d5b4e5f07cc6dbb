// LgmStepPlanner: what every path's steps share, planned once: per step each rate
// integral's mean part and its loadings on the state's increment and on normals of
// its own (and the same for each point inside the step), each foreign state's drift,
// and each FX step's linear form in the states and normals. What every path shares
// is recorded once, as active numbers of the model's sigmas and curves, so that
// sensitivities flow through it; a foreign state's drift is deterministic, and the
// state and its integrals take its exact integral over the step.
//
// It reads the model's core and writes nothing but the quadratures it is given: a
// cache of the calling thread's (or none), whose numbers are those it would work out.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_model_core.hpp"
#include "models/lgm/lgm_quadratures.hpp"
#include "models/lgm/lgm_step_plan.hpp"

namespace corvane {

class LgmStepPlanner {
public:
    LgmStepPlanner(const LgmModelCore& core, LgmQuadratures* kept) : core_(core), kept_(kept) {}

    // The step plan for `rates`, the curves whose short rates the paths integrate,
    // recorded on the calling thread's tape. Curve errors, and the FX steps', are returned.
    Result<LgmStepPlan> plan(std::vector<IntegratedRate> rates) const;
    // FX factor k's step s, its foreign state at rate factor j (a path without a plan
    // works its steps out here).
    Result<LgmFxStep> fx_step(std::size_t k, std::size_t j, std::size_t s) const;
    // A foreign rate state's drift (the rate factor j of an FX factor) over [t, upper],
    // integrated exactly, and integrated times H_own(upper) - H_own(u) with `own`: the
    // drift's part of an integral of own's short rate. 0 for the domestic state.
    DualFwd foreign_drift_integral(std::size_t j, double t, double upper, const LgmRateModel<DualFwd>* own) const;

private:
    // One rate's integral over every step and point.
    Result<LgmIntegralPlan> plan_integral(const IntegratedRate& rate) const;
    // Each step's foreign drifts, plain volatilities and FX steps, up to each factor's reach.
    Result<void> plan_state_steps(LgmStepPlan& steps) const;
    // Sets the reaches of `steps` from the requests each date answers; they stay
    // empty (every step) where it returns early.
    Result<void> plan_factor_reach(LgmStepPlan& steps) const;
    // The keys of the points' own normals a path draws at its start, in its order.
    std::vector<std::uint64_t> drawn_point_keys(const LgmStepPlan& steps) const;
    // The step inputs in the order the paths' step nodes read them.
    static void gather_step_inputs(LgmStepPlan& steps);

    const LgmModelCore& core_;
    LgmQuadratures* kept_;  // none: every quadrature worked out
};

}  // namespace corvane
