// The exposure simulation of one run: orders the netting sets, works out which
// claims are alive at which date, cuts the paths into contiguous chunks of a size
// that depends on the path count alone, lets the workers of the task pool pull the
// chunks from a shared counter and merges their results in chunk order. A path's
// numbers depend only on the seed and its global index, and every sum is taken over
// a chunk's paths and then over the chunks in order, so every result is the same
// to the last bit for any worker count.
#pragma once

#include <cstdint>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/result.hpp"
#include "core/progress/run_monitor.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/netting_set.hpp"
#include "xva/path_exposures.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

using MeasureMap = std::map<std::string, std::vector<std::unique_ptr<XvaMeasure>>>;

// Paths per chunk: about 128 chunks per run, so that the workers finish close
// together, at least 4 paths, an even number so that antithetic pairs stay
// together.
std::uint64_t chunk_size(std::uint64_t n_paths);
// [k c, min((k + 1) c, n)) for c = chunk_size(n): contiguous, in path order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> chunk_ranges(std::uint64_t n_paths);

// The working memory a run may take, whatever its path count: paths are valued in
// chunks and only sums are kept, so what remains is in proportion to the answers of
// the market requests and the claims alive at each date, per worker. A run whose
// estimate exceeds it is refused before a path is simulated.
inline constexpr std::uint64_t xva_memory_bound = std::uint64_t{4096} << 20;

// The estimate behind that check, in bytes: per worker the answer lists with their
// plan and the tape of one path, and the claims alive at each date, for the
// requests as answered (their first and cut-off dates) on rising dates.
std::uint64_t xva_working_memory(const std::vector<Date>& dates, const std::vector<MarketRequest>& requests,
                                 const std::map<std::string, std::vector<CashflowClaim>>& claims,
                                 std::uint64_t workers);

// The engine's requests with the dates they are answered on: a claim's before its
// payment date, a remuneration discount of a record (null: none) on the date
// before its own.
std::vector<MarketRequest> dated_requests(const XvaEngine& engine, const std::vector<Date>& dates,
                                          const std::vector<const CsaRecord*>& csa_records);

// The workers' answer lists and path records are freed when a run ends, but the
// allocator keeps the pages for later allocations: a long-lived process would keep
// the run's peak. This hands the free pages back to the system. Below
// `trimmed_working_memory` what is kept is small and serves the next run, and
// walking every worker's allocator arena would cost a run a noticeable share of
// its time.
inline constexpr std::uint64_t trimmed_working_memory = std::uint64_t{64} << 20;
void give_back_free_memory();

// With `answers` (per date, the requests answered on it in order) a claim's row is
// the place of its request in its date's list; without, its request's position.
ClaimSchedule build_claim_schedule(const std::vector<Date>& dates, const std::vector<std::string>& order,
                                   const std::map<std::string, std::vector<CashflowClaim>>& claims,
                                   const std::vector<std::vector<std::uint32_t>>* answers = nullptr);

// Merges chunk results handed over in range order, each listing the same inputs in
// the same order: the measure totals, the sensitivities by label and the exposure
// sums are added chunk by chunk, so they are the same for any worker count.
class ChunkMerge {
public:
    explicit ChunkMerge(const ExposureContext& context);
    void add(ChunkResult chunk);
    XvaRunResult finish() &&;

private:
    const ExposureContext* context_;
    std::vector<std::vector<double>> totals_;  // per netting set, per measure
    std::vector<ExposureSums> exposures_;      // per netting set
    std::optional<std::vector<std::string>> labels_;
    std::vector<double> by_position_;
};

// Runs the chunks on worker threads of the pool (never on the calling thread, whose
// tape stays untouched) and returns the merged result, or the first error a chunk
// stored; once a chunk fails the workers stop between paths. `discount_factors`
// are the domestic curve's at the dates: with them and the numeraire a path's
// values are weighted into the forward measure of their date. A netting set named
// in `date_counts` is valued on that many leading dates only (its own grid, whose
// last date is its end); any other on all of them. A `monitor` (started by the
// caller) is advanced by the netting sets' worth of work done, one per netting set
// in all, and polled by the calling thread while the workers run; once it says stop
// the workers stop between paths and the run fails with Evaluation "XVA run
// cancelled".
Result<XvaRunResult> evaluate_exposures(const std::vector<Date>& dates,
                                        const std::map<std::string, std::vector<CashflowClaim>>& claims,
                                        const MeasureMap& measures, const std::map<std::string, CsaRecord>& csa_records,
                                        const XvaEngine& engine, const std::vector<double>& discount_factors,
                                        RunMonitor* monitor = nullptr,
                                        const std::map<std::string, std::size_t>& date_counts = {});

}  // namespace corvane
