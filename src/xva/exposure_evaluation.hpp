// The exposure simulation of one run, netting set by netting set: works out which
// of a set's claims are alive at which date, cuts the paths into contiguous chunks
// of a size that depends on the path count alone, lets the run's workers take the
// chunks in order and merges their results in chunk order. A path's
// numbers depend only on the seed and its global index, and every sum is taken over
// a chunk's paths and then over the chunks in order, so every result is the same
// to the last bit for any worker count.
#pragma once

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <exception>
#include <functional>
#include <memory>
#include <mutex>
#include <span>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "requests/progress/run_monitor.hpp"
#include "xva/cashflow_claim.hpp"
#include "xva/chunk_simulation.hpp"
#include "xva/netting_set.hpp"
#include "xva/path_exposures.hpp"
#include "xva/xva_engine.hpp"
#include "xva/xva_measures.hpp"
#include "xva/xva_results.hpp"

namespace corvane {

// Paths per chunk: about 32 chunks per run, so that the workers finish close
// together while each chunk's sweep of the set-up is shared by many paths, at least
// 8 paths (a chunk hands over sums as large as the set's plan, which a short run
// would otherwise pay for every few paths), an even number so that antithetic pairs
// stay together.
std::uint64_t chunk_size(std::uint64_t n_paths);
// [k c, min((k + 1) c, n)) for c = chunk_size(n): contiguous, in path order.
std::vector<std::pair<std::uint64_t, std::uint64_t>> chunk_ranges(std::uint64_t n_paths);

// The working memory a run may take, whatever its path count: paths are valued in
// chunks and only sums are kept, so what remains is in proportion to the answers of
// the market requests and the claims alive at each date, per worker. An evaluation
// (a netting set of a run) whose estimate exceeds it is refused before its paths run.
inline constexpr std::uint64_t xva_memory_bound = std::uint64_t{4096} << 20;

// The estimate behind that check, in bytes: per worker the answer lists with their
// plan and the tape of one path, and the claims alive at each date, from their
// counts over the dates: `answers` (each request answered from its first date and
// before its cut-off), `alive_claims` (each claim at the dates before its payment) and
// `recorded_claims` (those of them whose discount the set-up records on each worker's
// tape: a bond's spread, a basis between two curves).
std::uint64_t xva_working_memory(std::uint64_t answers, std::uint64_t alive_claims, std::uint64_t recorded_claims,
                                 std::uint64_t workers);

// The workers' answer lists and path records are freed when a run ends, but the
// allocator keeps the pages for later allocations: a long-lived process would keep
// the run's peak. This hands the free pages back to the system. Below
// `trimmed_working_memory` what is kept is small and serves the next run, and
// walking every worker's allocator arena would cost a run a noticeable share of
// its time.
inline constexpr std::uint64_t trimmed_working_memory = std::uint64_t{64} << 20;
void give_back_free_memory();

// The claims of one netting set alive at each of the ascending dates (paid after
// it), in list order. With `answers` (per date, the requests answered on it in
// order) a claim's row is the place of its request in its date's list; without, its
// request's position.
ClaimSchedule build_claim_schedule(const std::vector<Date>& dates, std::span<const CashflowClaim> claims,
                                   const std::vector<std::vector<std::uint32_t>>* answers = nullptr);

// Merges chunk results handed over in range order, each listing the same inputs in
// the same order: the measure totals, the sensitivities by label and the exposure
// sums are added chunk by chunk, so they are the same for any worker count.
class ChunkMerge {
public:
    explicit ChunkMerge(const ExposureContext& context);
    // The chunks in chunk order.
    void add(ChunkResult chunk);
    // Every chunk's share of the set-up's adjoints and its planned sums, added in
    // chunk order.
    std::span<const double> set_up_adjoints() const { return set_up_adjoints_; }
    LgmPlannedAdjoints& planned() { return planned_; }
    // The sensitivities swept from them, in recording order; labels may repeat.
    void set_sensitivities(std::vector<std::pair<std::string, double>> sensitivities);
    XvaRunResult finish() &&;

private:
    const ExposureContext* context_;
    std::vector<double> totals_;  // per measure
    ExposureSums exposures_;
    std::vector<double> set_up_adjoints_;
    LgmPlannedAdjoints planned_;
    std::vector<std::pair<std::string, double>> sensitivities_;
};

// What the evaluation of one netting set reads, handed over whole: the calling
// thread may change the netting sets' claims while it runs.
struct ExposureInputs {
    std::string name;         // the netting set's
    std::vector<Date> dates;  // its grid
    std::vector<CashflowClaim> claims;
    // What the claims and the collateral record ask, at the places their slots name,
    // each with the dates it is answered on (from `first_date`, before `cutoff_date`).
    std::vector<MarketRequest> requests;
    std::vector<std::unique_ptr<XvaMeasure>> measures;
    std::optional<CsaRecord> csa_record;  // with variation margin only
    // The domestic curve's discount factors at the dates: with them and the numeraire
    // a path's values are weighted into the forward measure of their date.
    std::vector<double> discount_factors;
    std::vector<IntegratedRate> integrated_rates;  // the short rates the paths integrate
    std::vector<Currency> fx_factors;              // the FX rates the paths simulate, ascending
    // The normals of the run's path pairs, shared with its other evaluations.
    std::shared_ptr<PairNormalTable> normals;
};

// A job's share of the run's work as the team's monitor counts it: `making` once it
// is made, `preparing` for each worker as it prepares for it, in the share of the
// preparation done (for the workers that never do, once its ranges are merged),
// `paths` in the share of its ranges merged.
struct JobWork {
    std::uint64_t making = 0;
    std::uint64_t preparing = 0;
    std::uint64_t paths = 0;
    std::uint64_t total(std::uint64_t workers) const { return making + workers * preparing + paths; }
};

// One evaluation as the team runs it: its inputs, the context every chunk reads,
// and the state of its ranges. Made whole by make_exposure_job, or handed over
// before it is made (deferred_exposure_job) and made by the first worker that takes
// it up, so that the workers make the run's jobs side by side.
struct ExposureJob {
    // Completes the inputs on a worker's thread and gives the job's working memory;
    // `stop` is raised when the job is to stop.
    using Maker = std::function<Result<std::uint64_t>(ExposureInputs& inputs, const std::atomic<bool>& stop)>;
    Maker maker;  // dropped once used

    ExposureInputs inputs;
    ExposureContext context;
    std::uint64_t working_memory = 0;  // the estimate, in bytes
    // The plain part of the workers' set-ups, worked out once for all of them.
    std::unique_ptr<SharedPreparation> shared = std::make_unique<SharedPreparation>();
    JobWork work;
    // Raised when the job is to stop: its paths look at it between paths.
    std::atomic<bool> stop{false};

    // The rest is guarded by the team's lock.
    bool making = false;  // a worker is making it
    bool made = false;
    std::uint64_t preparing_counted = 0;  // of the workers' `work.preparing` in all
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;  // chunk_ranges of the engine's paths
    std::size_t next = 0;    // the first range not taken
    std::size_t joined = 0;  // the workers that took it up
    std::size_t busy = 0;    // the workers making it, preparing for it, running or sweeping it
    // Per range, its result from when it is run until the ranges before it are merged.
    std::vector<std::optional<ChunkResult>> finished;
    std::size_t merged = 0;
    std::optional<ChunkMerge> merge;
    std::uint64_t work_counted = 0;
    bool swept = false;  // every range merged and the set-up's sensitivities swept
    // The first error or escaped fault, which stops the job.
    std::optional<CoreError> error;
    std::exception_ptr fault;

    bool failed() const { return error || fault; }
    bool has_ranges() const { return next < ranges.size() && !stop.load(); }
    // Its result or error is final and no worker reads it any more.
    bool settled() const { return (failed() || swept || ranges.empty()) && busy == 0; }
};

// The job of an evaluation of `inputs` whose estimate (xva_working_memory with the
// workers that run it, checked against the bound by the caller) is `working_memory`.
// A `monitor` is polled between the steps of a large set-up; once it says stop the
// job is refused with Evaluation "XVA run cancelled".
Result<std::unique_ptr<ExposureJob>> make_exposure_job(ExposureInputs inputs, const XvaEngine& engine,
                                                       std::uint64_t working_memory, RunMonitor* monitor = nullptr);

// A job of `inputs` (the name and measures may be there already) that the worker
// which first takes it up makes: `maker` completes the inputs, then the context is
// built from them. Its failure, or "XVA run cancelled" when the job stops while it
// is made, is the job's error.
std::unique_ptr<ExposureJob> deferred_exposure_job(const XvaEngine& engine, ExposureInputs inputs,
                                                   ExposureJob::Maker maker);

// The workers of one run: threads of its own, started at once and joined at its end
// (never the calling thread, whose tape stays untouched, nor threads shared with
// another run, so that a run never waits for another one's workers), each sets up the
// engine's part of the model on its own tape while the calling thread prepares the
// first job. One lock guards the jobs' state; a worker holds it only to choose its
// next step and to merge, never while it makes, prepares or runs.
//
// A worker takes the next range of the job it is prepared for; when none is left
// there it takes up a job that no worker has started, else the oldest job with
// ranges left, so that the calling thread prepares and takes jobs while the workers
// run and a small job is set up by few workers. A worker that takes up a job makes
// it if no worker has, and prepares its own simulation for it. A finished range's
// result waits in its slot until every range before it is merged, and the worker
// that merges the last one sweeps the set-up's sensitivities on its own tape (it
// has just run a range of the job), so a job's results do not depend on which
// worker ran which range. The first error (or escaped fault) of a job wins and stops
// its workers between paths, leaving the other jobs as they are.
class ExposureTeam {
public:
    // Up to `workers` threads, no more than the chunks of the engine's path count
    // (none when either is zero). A `monitor` (started by the caller) is advanced by
    // each job's work (JobWork with the team's workers), and polled while the calling thread waits in `take`; once it
    // says stop every job not taken stops between paths and fails with Evaluation
    // "XVA run cancelled".
    ExposureTeam(const XvaEngine& engine, std::uint64_t workers, RunMonitor* monitor = nullptr);
    // Stops every job still running and waits for the workers, which keep nothing.
    ~ExposureTeam();
    ExposureTeam(const ExposureTeam&) = delete;
    ExposureTeam& operator=(const ExposureTeam&) = delete;

    // With `hold_paths` the workers make and prepare the jobs handed over but run no
    // path until `release_paths`: a job may be handed over before the run's checks
    // pass, and the work done meanwhile is counted once the caller has started the
    // monitor for the run's work, when it releases the paths.
    void hold_paths();
    void release_paths();
    std::size_t workers() const { return threads_.size(); }
    void submit(std::unique_ptr<ExposureJob> job);
    // No job follows those handed over: a worker without a range left leaves.
    void close();
    // The merged result of the oldest job not taken yet, or its error, once it is
    // settled; its inputs are freed.
    Result<XvaRunResult> take();

private:
    using Lock = std::unique_lock<std::mutex>;
    void work();
    // The job the worker works on next (the one it is prepared for while it has
    // ranges left), waiting for one; null once the team closes or stops without one.
    ExposureJob* next_job(Lock& lock, ExposureJob* current);
    ExposureJob* pick_job();
    // Each step below holds the lock on entry and on return, and counts the worker
    // busy with the job while it runs without it; whether the job may go on.
    // Makes a deferred job unless it is made.
    bool made(Lock& lock, ExposureJob& job);
    bool prepared(Lock& lock, ExposureJob& job, ChunkSimulation& simulation);
    // Waits while paths are held.
    bool paths_allowed(Lock& lock, const ExposureJob& job);
    void run_range(Lock& lock, ExposureJob& job, std::size_t r, ChunkSimulation& simulation);
    // Merges the finished ranges next in order.
    void merge_ready(ExposureJob& job);
    // Counts work done for the monitor.
    void count(std::uint64_t work);
    // Counts `work` more of the job's preparations, no more than its workers' in all.
    void count_preparing(ExposureJob& job, std::uint64_t work);
    // Runs `step` without the lock, counted busy with `job`; an escaped fault fails it,
    // and so does an allocation that fails (short_of_memory).
    template <class Step>
    void unlocked(Lock& lock, ExposureJob& job, const Step& step);
    void fail(ExposureJob& job, std::optional<CoreError> error, std::exception_ptr fault);
    // The refusal of a job that an allocation failed: the set, its count and what to change.
    CoreError short_of_memory(const ExposureJob& job) const;
    // Waits for a change, polling the monitor when it is due; a stop fails every job
    // not taken.
    void wait_or_poll(Lock& lock);

    const XvaEngine& engine_;
    RunMonitor* monitor_;
    std::mutex mutex_;
    // A job handed over, made or settled, paths released, the team closing.
    std::condition_variable changed_;
    // Every job handed over; a taken one keeps only its counters, a few hundred bytes
    // (a worker's simulation may still name its context).
    std::deque<std::unique_ptr<ExposureJob>> jobs_;
    std::size_t taken_ = 0;
    std::size_t first_open_ = 0;  // the jobs before it have no range left
    bool closed_ = false;         // no job follows
    bool stopping_ = false;       // every job stops
    bool paths_held_ = false;
    std::uint64_t held_work_ = 0;  // done while paths are held
    std::vector<std::thread> threads_;
};

}  // namespace corvane
