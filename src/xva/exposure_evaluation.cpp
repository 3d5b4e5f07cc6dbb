#include "xva/exposure_evaluation.hpp"

#include <algorithm>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <malloc.h>

#include "xva/chunk_simulation.hpp"
#include "xva/netting_set.hpp"

namespace corvane {

std::uint64_t chunk_size(std::uint64_t n_paths) {
    constexpr std::uint64_t chunks = 32;
    constexpr std::uint64_t smallest = 8;
    const std::uint64_t size = std::max(smallest, n_paths / chunks + (n_paths % chunks != 0 ? 1 : 0));
    return size + size % 2;
}

std::vector<std::pair<std::uint64_t, std::uint64_t>> chunk_ranges(std::uint64_t n_paths) {
    std::vector<std::pair<std::uint64_t, std::uint64_t>> ranges;
    const std::uint64_t size = chunk_size(n_paths);
    for (std::uint64_t begin = 0; begin < n_paths; begin += std::min(size, n_paths - begin)) {
        ranges.emplace_back(begin, begin + std::min(size, n_paths - begin));
    }
    return ranges;
}

ClaimSchedule build_claim_schedule(const std::vector<Date>& dates, std::span<const CashflowClaim> claims,
                                   const std::vector<std::vector<std::uint32_t>>* answers) {
    ClaimSchedule schedule;
    schedule.reserve(dates.size());
    // Per request, its place in the date's answer list (the list's length when it is
    // not answered there): one pass over the list instead of a search per claim.
    std::vector<std::size_t> places;
    // Claims only leave the schedule as the (ascending) dates rise: a date's claims
    // are those of the date before, in their order, still unpaid.
    std::vector<const CashflowClaim*> unpaid;
    unpaid.reserve(claims.size());
    for (const CashflowClaim& claim : claims) unpaid.push_back(&claim);
    for (std::size_t j = 0; j < dates.size(); ++j) {
        if (answers != nullptr) {
            const std::vector<std::uint32_t>& answered = (*answers)[j];
            std::fill(places.begin(), places.end(), answered.size());
            for (std::size_t place = 0; place < answered.size(); ++place) {
                if (answered[place] >= places.size()) places.resize(answered[place] + 1, answered.size());
                places[answered[place]] = place;
            }
        }
        std::erase_if(unpaid, [&](const CashflowClaim* claim) { return !(dates[j] < claim->payment_date); });
        std::vector<AliveClaim> alive;
        alive.reserve(unpaid.size());
        for (const CashflowClaim* claim : unpaid) {
            std::optional<std::size_t> row = claim->request_slot;
            if (row && answers != nullptr) {
                row = *row < places.size() ? places[*row] : (*answers)[j].size();
            }
            alive.push_back({claim, row});
        }
        schedule.push_back(std::move(alive));
    }
    return schedule;
}

std::uint64_t xva_working_memory(std::uint64_t answers, std::uint64_t alive_claims, std::uint64_t recorded_claims,
                                 std::uint64_t workers) {
    // A path records a few tape nodes per answer and per claim value; the plan keeps
    // twelve bytes and the answer list one index per answer. Counted without making
    // the lists, so that a run too large is refused before it takes the memory.
    constexpr std::uint64_t per_answer = sizeof(ScenarioRow) + 12 + 4 + 96;
    constexpr std::uint64_t per_alive_claim = 64 + sizeof(AliveClaim);
    // A recorded discount at a date is its factor and the nodes of its spread or basis
    // on the set-up's tape, with their partials: about 900 bytes measured on bonds.
    constexpr std::uint64_t per_recorded_claim = 1024;
    return workers * (answers * per_answer + alive_claims * per_alive_claim + recorded_claims * per_recorded_claim);
}

void give_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

ChunkMerge::ChunkMerge(const ExposureContext& context)
    : context_(&context), totals_(context.measures.size(), 0.0), exposures_(context.dates.size()) {}

void ChunkMerge::add(ChunkResult chunk) {
    CORVANE_ASSERT(chunk.measure_sums.size() == totals_.size(), "one sum per measure in every chunk");
    for (std::size_t k = 0; k < totals_.size(); ++k) totals_[k] += chunk.measure_sums[k];
    // Every chunk's set-up is laid out alike (the workers' set-ups are alike).
    chunk.set_up_adjoints.add_to(set_up_adjoints_);
    planned_.add(chunk.planned);
    exposures_.add(chunk.exposures);
}

void ChunkMerge::set_sensitivities(std::vector<std::pair<std::string, double>> sensitivities) {
    sensitivities_ = std::move(sensitivities);
    set_up_adjoints_ = {};
    planned_ = {};
}

XvaRunResult ChunkMerge::finish() && {
    const ExposureContext& context = *context_;
    std::map<std::string, double> sensitivities;
    for (const auto& [label, value] : sensitivities_) sensitivities[label] += value;
    XvaRunResult result;
    for (std::size_t k = 0; k < totals_.size(); ++k) {
        result.values.push_back({context.name, context.measures[k]->name(), totals_[k]});
    }
    result.sensitivities.assign(sensitivities.begin(), sensitivities.end());
    result.exposures.push_back({context.name, context.dates, std::move(exposures_)});
    return result;
}

namespace {

const CoreError& cancelled() {
    static const CoreError error = CoreError::evaluation("XVA run cancelled");
    return error;
}

// The share of `work` done when `done` of `all` is, rounded down.
std::uint64_t share_of(std::uint64_t work, std::uint64_t done, std::uint64_t all) {
    return static_cast<std::uint64_t>(static_cast<unsigned __int128>(work) * done / all);
}

// The job's ranges as chunk_ranges cuts the engine's paths, none run yet.
void set_ranges(ExposureJob& job, const XvaEngine& engine) {
    job.ranges = chunk_ranges(engine.n_paths);
    job.finished.resize(job.ranges.size());
}

// The context every chunk of the job reads, from its inputs; Evaluation "XVA run
// cancelled" once `stop_asked` says so between its steps.
template <class StopAsked>
Result<void> build_context(ExposureJob& job, const XvaEngine& engine, const StopAsked& stop_asked) {
    const ExposureInputs& in = job.inputs;
    const std::vector<Date>& dates = in.dates;
    ExposureContext& context = job.context;
    context.engine = &engine;
    context.dates = dates;
    context.discount_factors = in.discount_factors;
    context.fx_factors = in.fx_factors;
    context.normals = in.normals;
    context.name = in.name;
    for (const auto& measure : in.measures) context.measures.push_back(measure.get());
    context.csa_record = in.csa_record ? &*in.csa_record : nullptr;

    // One list for every worker's model.
    context.requests = std::make_shared<std::vector<MarketRequest>>(std::move(job.inputs.requests));
    if (stop_asked()) return cancelled();
    context.answers = answered_requests(*context.requests, {}, false, dates);
    const std::vector<std::vector<std::uint32_t>>& answers = context.answers;
    if (stop_asked()) return cancelled();
    context.claim_schedule = build_claim_schedule(dates, in.claims, &answers);
    if (stop_asked()) return cancelled();
    if (const CsaRecord* record = context.csa_record) {
        for (std::size_t j = 0; j < record->remuneration_requests.size() && j < dates.size(); ++j) {
            context.collateral_rows.remuneration.push_back(answer_place(answers[j], record->remuneration_requests[j]));
        }
    }
    context.stop = &job.stop;
    job.merge.emplace(context);
    return {};
}

// A deferred job made on the calling worker's thread: its maker, then its context.
Result<void> make_deferred(ExposureJob& job, const XvaEngine& engine) {
    const ExposureJob::Maker maker = std::move(job.maker);
    job.maker = nullptr;
    job.working_memory = CORVANE_TRY(maker(job.inputs, job.stop));
    return build_context(job, engine, [&job] { return job.stop.load(); });
}

}  // namespace

Result<std::unique_ptr<ExposureJob>> make_exposure_job(ExposureInputs inputs, const XvaEngine& engine,
                                                       std::uint64_t working_memory, RunMonitor* monitor) {
    auto job = std::make_unique<ExposureJob>();
    job->inputs = std::move(inputs);
    job->working_memory = working_memory;
    set_ranges(*job, engine);
    CORVANE_TRY(build_context(*job, engine, [monitor] { return monitor != nullptr && monitor->poll(); }));
    job->made = true;
    return job;
}

std::unique_ptr<ExposureJob> deferred_exposure_job(const XvaEngine& engine, ExposureInputs inputs,
                                                   ExposureJob::Maker maker) {
    auto job = std::make_unique<ExposureJob>();
    job->inputs = std::move(inputs);
    job->maker = std::move(maker);
    set_ranges(*job, engine);
    return job;
}

ExposureTeam::ExposureTeam(const XvaEngine& engine, std::uint64_t workers, RunMonitor* monitor)
    : engine_(engine), monitor_(monitor) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(workers, chunk_ranges(engine.n_paths).size()));
    threads_.reserve(wanted);
    try {
        for (std::size_t k = 0; k < wanted; ++k) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // The system refused a thread: the run goes on with those started (a job's
        // figures do not depend on its workers); with none it cannot run.
        if (threads_.empty()) throw;
    }
}

ExposureTeam::~ExposureTeam() {
    {
        const Lock lock(mutex_);
        closed_ = true;
        stopping_ = true;
        for (const auto& job : jobs_) job->stop.store(true);
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ExposureTeam::submit(std::unique_ptr<ExposureJob> job) {
    CORVANE_ASSERT(job->ranges.empty() || !threads_.empty(), "a job for a team without workers");
    {
        const Lock lock(mutex_);
        jobs_.push_back(std::move(job));
    }
    changed_.notify_all();
}

void ExposureTeam::close() {
    {
        const Lock lock(mutex_);
        closed_ = true;
    }
    changed_.notify_all();
}

void ExposureTeam::hold_paths() {
    const Lock lock(mutex_);
    paths_held_ = true;
}

void ExposureTeam::release_paths() {
    {
        const Lock lock(mutex_);
        paths_held_ = false;
        if (monitor_ != nullptr) monitor_->advance(std::exchange(held_work_, 0));
    }
    changed_.notify_all();
}

void ExposureTeam::fail(ExposureJob& job, std::optional<CoreError> error, std::exception_ptr fault) {
    if (job.failed()) return;
    job.error = std::move(error);
    job.fault = std::move(fault);
    job.stop.store(true);
    changed_.notify_all();
}

CoreError ExposureTeam::short_of_memory(const ExposureJob& job) const {
    const std::size_t workers = this->workers();
    return CoreError::evaluation(
        set_place(job.inputs.name) + " ran out of memory on its workers (its working memory was counted at about " +
        std::to_string(job.working_memory >> 20) + " MB with " + std::to_string(workers) +
        (workers == 1 ? " worker" : " workers") +
        "); split it into smaller netting sets, use a coarser frequency or give the process more memory");
}

template <class Step>
void ExposureTeam::unlocked(Lock& lock, ExposureJob& job, const Step& step) {
    ++job.busy;
    lock.unlock();
    std::exception_ptr fault;
    bool allocation_failed = false;
    try {
        step();
    } catch (const std::bad_alloc&) {
        allocation_failed = true;
    } catch (...) {
        fault = std::current_exception();
    }
    lock.lock();
    --job.busy;
    if (allocation_failed) fail(job, short_of_memory(job), nullptr);
    if (fault) fail(job, std::nullopt, fault);
    if (job.settled()) changed_.notify_all();
}

void ExposureTeam::count(std::uint64_t work) {
    if (monitor_ == nullptr) return;
    if (paths_held_) {
        held_work_ += work;
    } else {
        monitor_->advance(work);
    }
}

void ExposureTeam::count_preparing(ExposureJob& job, std::uint64_t work) {
    const std::uint64_t rest = workers() * job.work.preparing - job.preparing_counted;
    job.preparing_counted += std::min(work, rest);
    count(std::min(work, rest));
}

ExposureJob* ExposureTeam::pick_job() {
    while (first_open_ < jobs_.size() && !jobs_[first_open_]->has_ranges()) ++first_open_;
    // A job another worker is making is picked only when there is no other.
    ExposureJob* oldest = nullptr;
    ExposureJob* being_made = nullptr;
    for (std::size_t j = first_open_; j < jobs_.size(); ++j) {
        ExposureJob& job = *jobs_[j];
        if (!job.has_ranges()) continue;
        if (job.joined == 0) return &job;
        ExposureJob*& first = job.making ? being_made : oldest;
        if (first == nullptr) first = &job;
    }
    return oldest != nullptr ? oldest : being_made;
}

ExposureJob* ExposureTeam::next_job(Lock& lock, ExposureJob* current) {
    for (;;) {
        if (stopping_) return nullptr;
        if (current != nullptr && current->has_ranges()) return current;
        // A job another worker is making is taken up once it is made: a job handed
        // over meanwhile may need this worker first.
        ExposureJob* job = pick_job();
        if (job != nullptr && !job->making) {
            ++job->joined;
            return job;
        }
        // No range comes back to a job once taken: only a new job, a job made or the
        // team's end wakes the worker.
        if (job == nullptr && closed_) return nullptr;
        changed_.wait(lock);
    }
}

bool ExposureTeam::made(Lock& lock, ExposureJob& job) {
    if (job.made) return true;
    job.making = true;
    std::optional<CoreError> error;
    unlocked(lock, job, [&] {
        Result<void> built = make_deferred(job, engine_);
        if (!built.ok()) error = std::move(built).error();
    });
    job.making = false;
    if (error) fail(job, std::move(error), nullptr);
    job.made = !job.failed();
    if (job.made) count(job.work.making);
    changed_.notify_all();
    return job.made;
}

bool ExposureTeam::prepared(Lock& lock, ExposureJob& job, ChunkSimulation& simulation) {
    std::optional<CoreError> error;
    std::uint64_t counted = 0;  // of this worker's preparation
    // The count follows a long preparation rather than waiting for its end.
    const PreparationProgress progress = [&](std::uint64_t done, std::uint64_t all) {
        const std::uint64_t reached = share_of(job.work.preparing, done, all);
        if (reached == counted) return;
        const std::lock_guard relocked(mutex_);
        count_preparing(job, reached - counted);
        counted = reached;
    };
    unlocked(lock, job, [&] {
        Result<void> prepared =
            simulation.prepare(job.context, job.inputs.integrated_rates, job.shared.get(), progress);
        if (!prepared.ok()) error = std::move(prepared).error();
    });
    // It fails the job only while a range is left, which keeps a job whose ranges
    // are all run from failing after them.
    if (error && job.has_ranges()) fail(job, std::move(error), nullptr);
    if (error) return false;
    count_preparing(job, job.work.preparing - counted);
    return job.has_ranges();
}

bool ExposureTeam::paths_allowed(Lock& lock, const ExposureJob& job) {
    changed_.wait(lock, [&] { return !paths_held_ || stopping_ || job.stop.load(); });
    return job.has_ranges() && !stopping_;
}

void ExposureTeam::merge_ready(ExposureJob& job) {
    const std::size_t before = job.merged;
    for (; job.merged < job.ranges.size() && job.finished[job.merged]; ++job.merged) {
        job.merge->add(std::move(*job.finished[job.merged]));
        job.finished[job.merged].reset();
    }
    if (job.merged == before) return;
    // The job's path work done is its share of the ranges merged.
    const std::uint64_t work_done = share_of(job.work.paths, job.merged, job.ranges.size());
    count(work_done - job.work_counted);
    job.work_counted = work_done;
    if (job.merged == job.ranges.size()) count_preparing(job, workers() * job.work.preparing);
}

void ExposureTeam::run_range(Lock& lock, ExposureJob& job, std::size_t r, ChunkSimulation& simulation) {
    std::optional<Result<ChunkResult>> chunk;
    unlocked(lock, job, [&] { chunk = simulation.run(job.ranges[r].first, job.ranges[r].second); });
    if (!chunk || job.failed()) return;
    if (!chunk->ok()) {
        fail(job, std::move(*chunk).error(), nullptr);
        return;
    }
    try {
        job.finished[r] = std::move(*chunk).take();
        merge_ready(job);
    } catch (const std::bad_alloc&) {
        fail(job, short_of_memory(job), nullptr);
        return;
    }
    if (job.merged < job.ranges.size()) return;
    // This worker ran a range of the job just now: its tape holds the job's set-up.
    std::optional<Result<std::vector<std::pair<std::string, double>>>> swept;
    unlocked(lock, job, [&] { swept = simulation.sensitivities(job.merge->set_up_adjoints(), job.merge->planned()); });
    if (!swept || job.failed()) return;
    if (!swept->ok()) {
        fail(job, std::move(*swept).error(), nullptr);
        return;
    }
    job.merge->set_sensitivities(std::move(*swept).take());
    job.swept = true;
    changed_.notify_all();
}

void ExposureTeam::work() {
    // The engine's part of the set-up straight away; its error fails the first job
    // the worker takes up.
    std::unique_ptr<ChunkSimulation> simulation;
    std::optional<CoreError> set_up_error;
    std::exception_ptr set_up_fault;
    try {
        Result<std::unique_ptr<ChunkSimulation>> created = ChunkSimulation::create(engine_);
        if (created.ok()) {
            simulation = std::move(created).take();
        } else {
            set_up_error = std::move(created).error();
        }
    } catch (...) {
        set_up_fault = std::current_exception();
    }
    Lock lock(mutex_);
    ExposureJob* current = nullptr;  // the job the worker is prepared for
    while (ExposureJob* job = next_job(lock, current)) {
        if (!simulation) {
            fail(*job, set_up_error, set_up_fault);
            continue;
        }
        // A worker prepares for a job before it takes a range of it, so that no range
        // waits for a set-up (one that ends late finds the ranges taken and leaves).
        if (job != current) {
            current = nullptr;  // preparing drops the simulation's previous job
            if (!made(lock, *job) || !prepared(lock, *job, *simulation)) continue;
            current = job;
        }
        if (paths_allowed(lock, *job)) run_range(lock, *job, job->next++, *simulation);
    }
    lock.unlock();
    // The worker's tape grew to one path of the run; it keeps none of it.
    simulation.reset();
    release_tape();
}

void ExposureTeam::wait_or_poll(Lock& lock) {
    const std::optional<std::chrono::nanoseconds> due = monitor_ != nullptr ? monitor_->until_due() : std::nullopt;
    if (!due) return changed_.wait(lock);
    changed_.wait_for(lock, *due);
    lock.unlock();
    const bool stop = monitor_->poll();
    lock.lock();
    if (!stop) return;
    for (std::size_t k = taken_; k < jobs_.size(); ++k) fail(*jobs_[k], cancelled(), nullptr);
}

Result<XvaRunResult> ExposureTeam::take() {
    Lock lock(mutex_);
    CORVANE_ASSERT(taken_ < jobs_.size(), "no job to take");
    ExposureJob& job = *jobs_[taken_];
    while (!job.settled()) wait_or_poll(lock);
    ++taken_;
    lock.unlock();
    // No worker reads the job any more, nor its error.
    if (job.fault) std::rethrow_exception(job.fault);
    if (job.error) return *job.error;
    XvaRunResult result;
    if (!job.ranges.empty()) result = std::move(*job.merge).finish();
    job.merge.reset();
    job.finished = {};
    job.shared.reset();
    job.context = ExposureContext{};
    job.inputs = ExposureInputs{};
    return result;
}

}  // namespace corvane
