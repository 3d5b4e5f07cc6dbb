// The path loop of one simulation chunk: per path, evolve the worker's market model,
// value the netting set's alive claims at every exposure date, apply its variation
// margin and feed the values to its XVA measures.
//
// A chunk's life on its worker's tape, in order:
// 1. Set-up, below the tape mark (ChunkSimulation::prepare): the inputs, the model's
//    plan, the measures' inputs and the claims' discounts, once per evaluation.
// 2. Per chunk, its planned sums keep the claims' weights (KeptDateWeights), which
//    every path then reads there.
// 3. Per path (evaluate_path_exposures): truncate the tape to the mark; evolve the
//    model date by date, valuing each date as soon as it is answered; weigh, margin
//    and aggregate the values; sweep back from the sum of the measures' shares, so
//    that the adjoints of the set-up accumulate over the chunk's paths; add the path's
//    planned sums' adjoints (LgmPlannedSums, whose protocol is checked).
// 4. Hand-over: after the chunk's last path the chunk takes the set-up's adjoints
//    off the tape, and its planned sums, as its share.
// 5. Merge: the chunks' shares are added in chunk order, whichever worker ran them.
// 6. Spend: the sum is given to one tape holding the set-up, the summed planned sums
//    handed to it once, and swept once over it (set_up_sensitivities).
// Between chunks every adjoint below the mark is zero but, after a spend, the leaves':
// a chunk zeroes them first, so a worker runs chunk after chunk over one set-up.
#pragma once

#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/lgm_planned_sums.hpp"
#include "xva/claim_readings.hpp"
#include "xva/exposure_context.hpp"
#include "xva/labelled_input.hpp"
#include "xva/netting_set.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// The collateralised values v_j - C_j of one path (in the value currency) under the
// record's terms, with the balance C carried by the remuneration discount and, for
// a record that names its collateral FX request, held in the collateral currency
// through that rate; a copy of the values when variation margin is off. The
// record's request positions stand for places in every date's list (answer lists
// that keep every request on every date). A run's record names no FX request
// (CsaRecord): its path loop collateralises by the remuneration rows alone.
Result<std::vector<DualFwd>> apply_variation_margin(const CsaRecord& record, const std::vector<DualFwd>& values,
                                                    const PathResponses& rows);

// Per measure of the netting set, its inputs and aggregator, recorded on the tape.
using PreparedMeasures = std::vector<PreparedInputs>;
PreparedMeasures prepare_measures(const ExposureContext& context);

// A date's claim weights, the same on every path, kept by the planned sums for a
// chunk (LgmPlannedSums::keep): its bond weights (all, or the trimmed run), its basis
// weights and, per ConvertedClaims of the date, theirs. Empty where the date has none.
struct KeptDateWeights {
    LgmKeptWeights bonds;
    LgmKeptBases bases;
    std::vector<LgmKeptWeights> converted_bonds;
    std::vector<LgmKeptBases> converted_bases;
};

// What a worker's path loop writes, kept from chunk to chunk so that a path
// allocates nothing once the first has sized it. Made on the thread that runs the
// paths: its node builders record on that thread's tape.
struct PathScratch {
    NodeBuilder set_value{this_thread_tape()};  // the netting set's value at a date
    NodeBuilder share{this_thread_tape()};      // a measure's share of the path
    PathResponses rows;                   // per date, the answers
    LgmPlannedSums planned;               // the planned answers and the claims' sums of them
    std::vector<KeptDateWeights> kept;    // per date, the claims' weights the sums keep for the chunk
    LgmPathState path;                    // the model's states between steps
    std::vector<DualFwd> numeraires;      // per date
    std::vector<DualFwd> weights;         // per date, N(0) / (N(t) P(0, t))
    RateIntegrals integrals;
    std::vector<DualFwd> values;       // per date, the netting set's value node
    std::vector<double> plain;         // the same in plain numbers
    std::vector<double> to_integrals;  // per rate, the set's partial towards the integral at the date
};

// Runs paths [start, end) on the calling thread's tape over its set-up (the claims'
// `discounts` among it), valuing the claims as `readings` say; returns the chunk's
// path values, measure sums and its share of the set-up's adjoints.
Result<ChunkResult> evaluate_path_exposures(const LgmMarketModel& model, const ExposureContext& context,
                                            const PreparedMeasures& prepared, const ClaimReadings& readings,
                                            const ClaimDiscounts& discounts, std::uint64_t start,
                                            std::uint64_t end, PathScratch& scratch);

// The sensitivities to `inputs` and to the measures' inputs (labelled "<netting
// set>.<label>"), in that order, of the chunks' merged shares `set_up_adjoints` and
// `planned` (handed over through `model`, and zeroed), spent on the calling thread's
// tape, which holds the set-up the chunks ran over.
Result<std::vector<std::pair<std::string, double>>> set_up_sensitivities(
    const LgmMarketModel& model, const ExposureContext& context, const std::vector<LabelledInput>& inputs,
    const PreparedMeasures& prepared, std::span<const double> set_up_adjoints, LgmPlannedAdjoints& planned);

}  // namespace corvane
