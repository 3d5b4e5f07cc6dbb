// LgmResponsePlanner: the response plan, made once of a model's core for its dates
// and requests: what every path's rate answers share. Per date the domestic step
// volatility, the numeraire's factors and the model points and zetas of each
// distinct bond's and forward's factors (recorded as factors themselves only for
// those a written response carries), so that a path records one node per numeraire
// and per distinct (date, maturity) bond or forward of a written response; the
// answers a reader takes by index (LgmIndexReads) are read by index.
#pragma once

#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_model_core.hpp"
#include "models/lgm/lgm_response_plan.hpp"
#include "models/lgm/lgm_step_plan.hpp"

namespace corvane {

class LgmResponsePlanner {
public:
    explicit LgmResponsePlanner(const LgmModelCore& core) : core_(core) {}

    // The plan, recorded on the calling thread's tape. Curve errors of a forward are
    // returned here (every path would fail with them); a bond the curve cannot price
    // leaves its part absent, as on a path.
    Result<LgmResponsePlan> plan(LgmIndexReads reads) const;
    // The plan's partner scales and state centres, from the drifts `steps` planned.
    void add_partner_scales(LgmResponsePlan& plan, const LgmStepPlan& steps) const;

private:
    const LgmModelCore& core_;
};

}  // namespace corvane
