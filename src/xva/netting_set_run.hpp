// The netting-set run of one XVA call: checks every netting set's CSA terms against
// what the engine simulates, completes the claims with the stored fixings, makes
// each netting set's CVA and FVA measures and, set by set, its plan (grid, requests,
// collateral record) and the job that simulates it.
#pragma once

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "models/market_model.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set.hpp"
#include "xva/netting_set_plan.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// Completes the netting sets' claims with the stored fixings (in place); the first
// failing check ends the run with its error. `monitor` is started with the number
// of netting sets and polled through the checks; once every set's working memory is
// counted, before any path runs, it is started again with the sets' work (each
// set's set-up and what its paths answer over its dates), counted as the sets are
// set up and their paths run (see ExposureTeam).
Result<XvaRunResult> run_netting_sets(const XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                      RunMonitor* monitor = nullptr);

}  // namespace corvane
