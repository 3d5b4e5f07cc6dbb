// The exposure simulation of one run: orders the netting sets, works out which
// claims are alive at which date, cuts the paths into contiguous chunks (one per
// worker of the task pool at most), runs the chunks in parallel and merges their
// results in chunk order. A path's numbers depend only on the seed and its global
// index, so path values do not depend on the worker count; measure values and
// sensitivities are summed over a chunk's paths and then over chunks in order.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/result.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"
#include "xva/path_exposures.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

using MeasureMap = std::map<std::string, std::vector<std::unique_ptr<XvaMeasure>>>;

// [k c, min((k + 1) c, n)) for k < workers, c = ceil(n / workers); empty ranges dropped.
std::vector<std::pair<std::uint64_t, std::uint64_t>> chunk_ranges(std::uint64_t n_paths, std::uint64_t workers);

// The number of worker threads of the task arena that serves the calling thread
// (its slots besides the caller's own), at least 1.
std::uint64_t worker_count();

ClaimSchedule build_claim_schedule(const std::vector<Date>& dates, const std::vector<std::string>& order,
                                   const std::map<std::string, std::vector<CashflowClaim>>& claims);

// Merges chunk results given in range order.
XvaRunResult merge_chunk_exposures(const ExposureContext& context, std::vector<ChunkResult> chunks);

// Runs the chunks on worker threads of the pool (never on the calling thread, whose
// tape stays untouched) and returns the merged result, or the first error a chunk
// stored; chunks not yet started when a chunk fails are not started.
Result<XvaRunResult> evaluate_exposures(const std::vector<Date>& dates,
                                        const std::map<std::string, std::vector<CashflowClaim>>& claims,
                                        const MeasureMap& measures, const std::map<std::string, CsaRecord>& csa_records,
                                        const XvaEngine& engine);

}  // namespace corvane
