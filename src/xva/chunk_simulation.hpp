// The simulation of chunks on one worker thread: contiguous ranges of paths valued
// for the netting set of an evaluation. The set-up clears and arms that thread's
// tape and rebuilds on it what the engine gives every evaluation (curve states,
// sigma schedules, FX states); each evaluation then records its own part on top
// (the response plan, the claim readings, the measures' inputs) and every chunk the
// worker pulls runs over both. A worker that goes on to another evaluation drops
// the part of the one before and keeps the engine's, so its tape is laid out as a
// fresh set-up's. A chunk's results depend on its paths alone, never on the worker
// that ran it or on the chunks or evaluations it ran before.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "models/lgm/lgm_quadratures.hpp"
#include "xva/model_parameters.hpp"
#include "xva/path_exposures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// The part of an evaluation's set-up that is plain numbers, the same on every worker
// (which answers the claims read by index, how the claims read their answers): the
// first worker to work one out leaves it here, and the workers that prepare the
// evaluation after it take it instead of working it out again. One that finds none
// works it out itself rather than wait, so no worker waits for another.
class SharedPreparation {
public:
    SharedPreparation() = default;
    ~SharedPreparation();
    SharedPreparation(const SharedPreparation&) = delete;
    SharedPreparation& operator=(const SharedPreparation&) = delete;

    // The kept value, else `make()`'s, kept when none is yet.
    template <class Make>
    const IndexReadAnswers& index_read_answers(const Make& make) {
        return kept(index_read_answers_, make);
    }
    template <class Make>
    const ClaimReadings& claim_readings(const Make& make) {
        return kept(claim_readings_, make);
    }

private:
    template <class T, class Make>
    static const T& kept(std::atomic<T*>& slot, const Make& make) {
        if (const T* ready = slot.load()) return *ready;
        auto made = std::make_unique<T>(make());
        T* expected = nullptr;
        if (slot.compare_exchange_strong(expected, made.get())) return *made.release();
        return *expected;  // another worker's, equal to this one
    }

    std::atomic<IndexReadAnswers*> index_read_answers_{nullptr};
    std::atomic<ClaimReadings*> claim_readings_{nullptr};
};

// Told, as a preparation goes on, how far it is: `done` of `all`, in units of its
// own, never decreasing; the last call has done == all.
using PreparationProgress = std::function<void(std::uint64_t done, std::uint64_t all)>;

class ChunkSimulation {
public:
    // Prepared for `context`, its paths integrating no short rate. FX set-up errors:
    // NotFound "Domestic rate model not found for FX"; a foreign currency equal to the
    // domestic one is refused with InvalidValue "FX model currency <code> is the
    // domestic currency". An FX configuration without a rate model of its currency or
    // a spot makes no FX state (the run refuses a netting set that converts it).
    static Result<std::unique_ptr<ChunkSimulation>> create(const ExposureContext& context);
    // The engine's part alone, on the calling thread's tape; `prepare` adds an
    // evaluation's. No run changes the engine, so the calling thread may go on
    // preparing evaluations meanwhile.
    static Result<std::unique_ptr<ChunkSimulation>> create(const XvaEngine& engine);

    // Drops the previous evaluation's part and records this one's, the short rates
    // of `integrated_rates` integrated on the paths; its plain part is taken from
    // `shared` (the evaluation's, for every worker) where another worker left it.
    // `progress` follows its walks over the claim schedule, which take most of its
    // time, date by date in proportion to the claims alive.
    Result<void> prepare(const ExposureContext& context, const std::vector<IntegratedRate>& integrated_rates,
                         SharedPreparation* shared = nullptr, const PreparationProgress& progress = {});
    const ExposureContext* prepared_for() const { return context_; }

    // Paths [start, end) of the prepared evaluation, on the thread that created the
    // simulation: the chunk's share of the set-up's adjoints in place of sensitivities.
    Result<ChunkResult> run(std::uint64_t start, std::uint64_t end);
    // The prepared evaluation's sensitivities, from every chunk's share of the
    // set-up's adjoints and planned sums added in chunk order (set_up_sensitivities).
    Result<std::vector<std::pair<std::string, double>>> sensitivities(std::span<const double> set_up_adjoints,
                                                                     LgmPlannedAdjoints& planned);

    ChunkSimulation(const ChunkSimulation&) = delete;
    ChunkSimulation& operator=(const ChunkSimulation&) = delete;

private:
    explicit ChunkSimulation(const XvaEngine& engine);
    Result<void> set_up_engine();

    const XvaEngine& engine_;
    const ExposureContext* context_ = nullptr;
    std::vector<LabelledInput> inputs_;
    std::vector<CurveState> curve_states_;
    LgmModelDescription engine_description_;  // as the engine's part leaves it, its factors uncorrelated
    // The configuration's correlations of the FX factors with the domestic rate: an
    // evaluation correlates the factors it keeps, its block alone checked.
    std::vector<FactorCorrelation> fx_correlations_;
    Result<void> correlate_kept_factors(const ExposureContext& context, LgmModelDescription& description) const;
    std::size_t engine_nodes_ = 0;  // the tape's nodes of the engine's part
    // The plain quadratures of the worker's plans: every evaluation it prepares plans
    // its integrals and FX steps over mostly the same steps of the same models.
    LgmQuadratures quadratures_;
    LgmMarketModel model_;
    PreparedMeasures measures_;
    ClaimReadings own_readings_;  // without a shared preparation
    const ClaimReadings* readings_ = nullptr;
    PathScratch scratch_;  // what the paths write, allocated once per worker
    // The evaluation's claim discounts on the tape, and the curves they read that the
    // engine does not simulate (their pillars are inputs after the engine's, then
    // the spreads the positions anchor).
    Result<void> record_claim_discounts(const ExposureContext& context,
                                        const std::vector<const AliveClaim*>& discounted);
    ClaimDiscounts discounts_;
    std::vector<CurveState> valued_curves_;
    std::size_t engine_inputs_ = 0;
};

// Paths [start, end) with a set-up of their own, integrating no short rate, and
// their sensitivities.
Result<ChunkResult> simulate_chunk(const ExposureContext& context, std::uint64_t start, std::uint64_t end);

}  // namespace corvane
