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

#include "core/errors/result.hpp"
#include "models/market_model.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// What a run of one netting set simulates and asks, as a run of that set alone
// makes it: the same for the set in any company.
struct NettingSetPlan {
    // The exposure grid: from the reference date by the engine's frequency, up to
    // the first date on or after the set's last payment.
    std::vector<Date> dates;
    // Its claims' requests (each distinct one once, answered before its payment
    // date), then the index discounts by which its overnight coupons roll their
    // realised growth (answered from the grid date after the period's start), then
    // its collateral requests (see CsaRecord).
    std::vector<MarketRequest> requests;
    std::vector<IntegratedRate> integrated_rates;  // the short rates its paths integrate
    std::optional<CsaRecord> csa_record;           // with variation margin only
    std::vector<Currency> fx_factors;              // the FX rates its paths simulate (simulated_fx_factors)
    // The estimate of the job's working memory with the run's workers, in bytes.
    std::uint64_t working_memory = 0;
};

// The plan of the netting set `set`, whose claims the stored fixings have
// completed: the claims get their places in it (request slots, path fixings).
// InvalidValue when the engine's frequency has no step. Collateral is planned as the
// run's checks have accepted it: its remuneration curve simulated, and an FX model
// for a collateral currency other than the domestic one.
Result<NettingSetPlan> plan_netting_set(const XvaEngine& engine, NettingSet& set, std::uint64_t workers);

// Hands a plan's lists (grid, requests, collateral record, integrated rates, FX
// factors) to the inputs of the job that runs it.
void hand_over_plan(NettingSetPlan plan, ExposureInputs& inputs);

// The working memory of the plan of `set`, whose claims the stored fixings have
// completed, counted before the plan is made, from the list of what the set asks
// that the plan takes (set_asks; the plan's estimate is this count). InvalidValue
// when the engine's frequency has no step.
Result<std::uint64_t> netting_set_working_memory(const XvaEngine& engine, const NettingSet& set,
                                                 std::uint64_t workers);

// Completes the netting sets' claims with the stored fixings (in place); the first
// failing check ends the run with its error. `monitor` is started with the number
// of netting sets and polled through the checks; once every set's working memory is
// counted, before any path runs, it is started again with the sets' work (each
// set's set-up and what its paths answer over its dates), counted as the sets are
// set up and their paths run (see ExposureTeam).
Result<XvaRunResult> run_netting_sets(const XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                      RunMonitor* monitor = nullptr);

}  // namespace corvane
