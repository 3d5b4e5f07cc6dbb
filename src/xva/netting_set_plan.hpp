// The plan of one netting set, as a run of that set alone makes it: its exposure
// grid, what it asks over the grid (set_asks) laid out as requests, path fixings and a
// collateral record, and what it will cost, counted before the plan is made.
#pragma once

#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "foundation/errors/result.hpp"
#include "models/market_model.hpp"
#include "time/date.hpp"
#include "time/frequency.hpp"
#include "time/period.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set.hpp"
#include "xva/set_asks.hpp"
#include "xva/xva_engine.hpp"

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
    std::vector<CashflowClaim> claims;             // placed in it
    // The estimate of the job's working memory with the run's workers, in bytes.
    std::uint64_t working_memory = 0;
};

// The dates of a set's grid: from the reference date by `step` up to the first date on
// or after the set's last payment (twelve months after the reference date when it has
// no claim); `set_grid_length` counts them. The run simulates the longest of these.
std::vector<Date> set_grid(const XvaEngine& engine, const NettingSet& set, const Period& step);
std::size_t set_grid_length(const XvaEngine& engine, const NettingSet& set, const Period& step);

// What a path of a set answers and values over its dates, counted before its plan
// is made: the answers of what it asks (set_asks, the list its plan takes); its
// claims alive at each date, and those of them whose discount its set-up records.
struct SetCounts {
    std::uint64_t answers = 0;
    std::uint64_t alive_claims = 0;
    std::uint64_t dates = 0;
    std::uint64_t recorded_claims = 0;
    // The set's work in a run, in units of about the time a path takes to answer one
    // request at one date: a path also evolves the model at every date, about ten
    // answers' time, and its claims, planned once, cost it little beside. Making the
    // set's plan and context walks its claims at every date they are alive, and so
    // does each worker's set-up of its tape, at more than twice the cost.
    JobWork work(std::uint64_t paths) const {
        const std::uint64_t walked = alive_claims + answers;
        return {2 * walked, 5 * walked, std::max<std::uint64_t>(1, paths * (answers + 10 * dates))};
    }
    std::uint64_t working_memory(std::uint64_t workers) const {
        return xva_working_memory(answers, alive_claims, recorded_claims, workers);
    }
};

// A set prepared for a run, once: its grid, the FX factors its paths simulate or the
// refusal of what it asks (SimulatedFxFactors), and the counts of what it asks and
// values. One walk of what it asks makes it, keeping none of the list: the run's
// checks, its counts and the set's plan read it, and the plan lists what the set
// asks as it is made (a run keeps the preparations of all its sets at once, and the
// list is about as long as a set's claims).
struct PreparedSet {
    std::vector<Date> dates;
    Result<std::vector<Currency>> fx_factors = std::vector<Currency>{};
    // Its FX currencies when fx_factors is refused for their correlation alone.
    std::vector<Currency> unsound_fx_block;
    SetCounts counts;
};

// `set`, named `name`, prepared over its grid. `stop_asked` is polled claim by claim:
// once it answers true the preparation may be short, and the caller stops the run.
PreparedSet prepare_set(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                        const Period& step, const std::function<bool()>& stop_asked);

// The plan of `set` as `prepared` was made from it: a copy of its claims gets its
// places in what the set asks (set_asks, listed here over the prepared grid) and
// the plan keeps it. The refusal of what the set asks is the plan's; its working
// memory is left to the caller, who has counted it.
Result<NettingSetPlan> plan_claims(PreparedSet prepared, const NettingSet& set);

// The plan of the netting set `set`, whose claims the stored fixings have
// completed: the claims get their places in it (request slots, path fixings).
// InvalidValue when the engine's frequency has no step. Collateral is planned as the
// run's checks have accepted it: its remuneration curve simulated, and an FX model
// for a collateral currency other than the domestic one.
Result<NettingSetPlan> plan_netting_set(const XvaEngine& engine, NettingSet& set, std::uint64_t workers);

// Hands a plan's lists (grid, claims, requests, collateral record, integrated rates,
// FX factors) to the inputs of the job that runs it.
void hand_over_plan(NettingSetPlan plan, ExposureInputs& inputs);

// The working memory of the plan of `set`, whose claims the stored fixings have
// completed, counted before the plan is made from its preparation (prepare_set:
// what the set asks, walked as the plan lists it; the plan's estimate is this
// count). InvalidValue when the engine's frequency has no step.
Result<std::uint64_t> netting_set_working_memory(const XvaEngine& engine, const NettingSet& set,
                                                 std::uint64_t workers);

}  // namespace corvane
