// The simulation of chunks on one worker thread: a contiguous range of paths valued
// for all netting sets. The set-up clears and arms that thread's tape once, rebuilds
// every model input from the engine on it (curve states, sigma schedules, FX states,
// the measures' inputs) and prepares the LGM market model; every chunk the worker
// pulls then runs over that set-up. A chunk's results depend on its paths alone,
// never on the worker that ran it or on the chunks it ran before.
#pragma once

#include <cstdint>
#include <memory>
#include <utility>
#include <vector>

#include "core/errors/result.hpp"
#include "xva/model_parameters.hpp"
#include "xva/path_exposures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

class ChunkSimulation {
public:
    // FX set-up errors are NotFound: "Domestic rate model not found for FX", "Foreign
    // rate model not found for FX", "FX spot missing for currency <code>"; a foreign
    // currency equal to the domestic one is refused with InvalidValue "FX model
    // currency <code> is the domestic currency".
    static Result<std::unique_ptr<ChunkSimulation>> create(const ExposureContext& context);

    // Paths [start, end), on the thread that created the simulation.
    Result<ChunkResult> run(std::uint64_t start, std::uint64_t end);

    ChunkSimulation(const ChunkSimulation&) = delete;
    ChunkSimulation& operator=(const ChunkSimulation&) = delete;

private:
    explicit ChunkSimulation(const ExposureContext& context);
    Result<void> set_up();

    const ExposureContext& context_;
    std::vector<LabelledInput> inputs_;
    std::vector<CurveState> curve_states_;
    // The FX states point into these rate models: the simulation never moves.
    std::vector<std::pair<MarketIndex, LgmRateModel<DualFwd>>> rate_models_;
    LgmMarketModel model_;
    PreparedMeasures measures_;
    ClaimReadings readings_;
    PathResponses rows_;  // the answer lists, allocated once per worker
    LgmMarketModel::PlannedValues planned_;
};

// Paths [start, end) with a set-up of their own.
Result<ChunkResult> simulate_chunk(const ExposureContext& context, std::uint64_t start, std::uint64_t end);

}  // namespace corvane
