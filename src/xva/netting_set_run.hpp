// The netting-set run of one XVA call: checks every netting set's CSA terms against
// what the engine simulates, completes the claims with the stored fixings and
// builds the engine's request list, lays the exposure date grid, makes each
// collateralised netting set's CsaRecord and each netting set's CVA and FVA
// measures, and hands everything to the exposure evaluation.
#pragma once

#include <map>
#include <string>

#include "core/errors/result.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// Changes the netting sets' claims (preprocessed in place) and the engine's request
// list; the first failing check ends the run with its error. `monitor` is started
// with the number of netting sets, counts those done and is polled while the paths
// run (see ExposureTeam).
Result<XvaRunResult> run_netting_sets(XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                      RunMonitor* monitor = nullptr);

}  // namespace corvane
