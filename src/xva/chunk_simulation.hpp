// One simulation chunk: a contiguous range of paths valued for all netting sets on
// one worker thread. The chunk clears and arms that thread's tape, rebuilds every
// model input from the engine on it (curve states, sigma schedules, FX states),
// prepares its own LGM market model and runs the path loop.
#pragma once

#include <cstdint>

#include "core/errors/result.hpp"
#include "xva/path_exposures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// Paths [start, end). FX set-up errors are NotFound: "Domestic rate model not found
// for FX", "Foreign rate model not found for FX", "FX spot missing for currency
// <code>"; a foreign currency equal to the domestic one is refused with
// InvalidValue "FX model currency <code> is the domestic currency".
// `rows`, when given, holds the answer lists of the paths; a worker that runs
// several chunks passes the same lists, so they are allocated once per worker.
Result<ChunkResult> simulate_chunk(const ExposureContext& context, std::uint64_t start, std::uint64_t end,
                                   PathResponses* rows = nullptr);

}  // namespace corvane
