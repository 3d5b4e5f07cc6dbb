#include "xva/exposure_evaluation.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <system_error>
#include <thread>

#include <malloc.h>

#include "xva/chunk_simulation.hpp"

namespace corvane {

std::uint64_t chunk_size(std::uint64_t n_paths) {
    constexpr std::uint64_t chunks = 32;
    constexpr std::uint64_t smallest = 4;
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
    // Claims only leave the schedule as the dates rise: a date holds at most the
    // claims of the date before.
    std::size_t most = claims.size();
    for (std::size_t j = 0; j < dates.size(); ++j) {
        if (answers != nullptr) {
            const std::vector<std::uint32_t>& answered = (*answers)[j];
            std::fill(places.begin(), places.end(), answered.size());
            for (std::size_t place = 0; place < answered.size(); ++place) {
                if (answered[place] >= places.size()) places.resize(answered[place] + 1, answered.size());
                places[answered[place]] = place;
            }
        }
        std::vector<AliveClaim> alive;
        alive.reserve(most);
        for (const CashflowClaim& claim : claims) {
            if (!(dates[j] < claim.payment_date)) continue;
            std::optional<std::size_t> row = claim.request_slot;
            if (row && answers != nullptr) {
                row = *row < places.size() ? places[*row] : (*answers)[j].size();
            }
            alive.push_back({0, &claim, row});
        }
        most = alive.size();
        schedule.push_back(std::move(alive));
    }
    return schedule;
}

std::uint64_t xva_working_memory(std::uint64_t answers, std::uint64_t alive_claims, std::uint64_t workers) {
    // A path records a few tape nodes per answer and per claim value; the plan keeps
    // twelve bytes and the answer list one index per answer. Counted without making
    // the lists, so that a run too large is refused before it takes the memory.
    constexpr std::uint64_t per_answer = sizeof(ScenarioRow) + 12 + 4 + 96;
    constexpr std::uint64_t per_alive_claim = 64 + sizeof(AliveClaim);
    return workers * (answers * per_answer + alive_claims * per_alive_claim);
}

void give_back_free_memory() {
#if defined(__GLIBC__)
    malloc_trim(0);
#endif
}

ChunkMerge::ChunkMerge(const ExposureContext& context) : context_(&context) {
    const std::size_t n_sets = context.netting_set_order.size();
    totals_.resize(n_sets);
    for (std::size_t i = 0; i < n_sets; ++i) {
        totals_[i].assign(context.measures[i].size(), 0.0);
        exposures_.emplace_back(context.set_dates[i].size());
    }
}

void ChunkMerge::add(ChunkResult chunk) {
    const std::size_t n_sets = totals_.size();
    for (std::size_t i = 0; i < n_sets && i < chunk.measure_sums.size(); ++i) {
        for (std::size_t k = 0; k < totals_[i].size() && k < chunk.measure_sums[i].size(); ++k) {
            totals_[i][k] += chunk.measure_sums[i][k];
        }
    }
    // Every chunk's set-up is laid out alike (the workers' set-ups are alike).
    chunk.set_up_adjoints.add_to(set_up_adjoints_);
    for (std::size_t i = 0; i < n_sets && i < chunk.exposures.size(); ++i) exposures_[i].add(chunk.exposures[i]);
}

void ChunkMerge::set_sensitivities(std::vector<std::pair<std::string, double>> sensitivities) {
    sensitivities_ = std::move(sensitivities);
    set_up_adjoints_ = {};
}

XvaRunResult ChunkMerge::finish() && {
    const ExposureContext& context = *context_;
    std::map<std::string, double> sensitivities;
    for (const auto& [label, value] : sensitivities_) sensitivities[label] += value;
    XvaRunResult result;
    for (std::size_t i = 0; i < totals_.size(); ++i) {
        for (std::size_t k = 0; k < totals_[i].size(); ++k) {
            result.values.push_back({context.netting_set_order[i], context.measures[i][k]->name(), totals_[i][k]});
        }
    }
    result.sensitivities.assign(sensitivities.begin(), sensitivities.end());
    for (std::size_t i = 0; i < totals_.size(); ++i) {
        result.exposures.push_back({context.netting_set_order[i], context.set_dates[i], std::move(exposures_[i])});
    }
    return result;
}

namespace {

// A pause inside a loop that waits for another thread without sleeping: it keeps the
// processor (giving it up to the scheduler would put the thread behind every other
// runnable one for a whole time slice, far longer than the waits here).
inline void relax() {
#if defined(__x86_64__) || defined(__i386__)
    __builtin_ia32_pause();
#elif defined(__aarch64__)
    asm volatile("yield");
#endif
}

// Waits without sleeping, for a little while, until `ready` says so: a thread that
// sleeps for the few tenths of a millisecond until another one hands it something
// may take much longer than that to wake. Whether it is ready.
template <class Ready>
bool spin_until(const Ready& ready) {
    const auto until = std::chrono::steady_clock::now() + std::chrono::milliseconds(2);
    while (!ready()) {
        if (std::chrono::steady_clock::now() >= until) return false;
        relax();
    }
    return true;
}

// Takes `mutex`, trying for a little while without sleeping first: every section
// it guards here is short, and a thread that sleeps on it may take far longer to
// wake than the holder takes to leave.
std::unique_lock<std::mutex> lock_soon(std::mutex& mutex) {
    for (int k = 0; k < 2000; ++k) {
        if (mutex.try_lock()) return std::unique_lock<std::mutex>(mutex, std::adopt_lock);
        relax();
    }
    return std::unique_lock<std::mutex>(mutex);
}

}  // namespace

namespace {

// The job's ranges as chunk_ranges cuts the engine's paths, none run yet.
void set_ranges(ExposureJob& job, const XvaEngine& engine) {
    job.paths = engine.n_paths;
    job.chunk = chunk_size(engine.n_paths);
    job.range_count = static_cast<std::size_t>(job.paths / job.chunk + (job.paths % job.chunk != 0 ? 1 : 0));
    job.unmerged.store(job.range_count);
    job.finished = std::make_unique<std::atomic<ChunkResult*>[]>(job.range_count);
    for (std::size_t r = 0; r < job.range_count; ++r) job.finished[r].store(nullptr);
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
    context.normals = in.normals.get();
    context.netting_set_order.push_back(in.name);
    context.set_dates.push_back(dates);
    std::vector<const XvaMeasure*> list;
    for (const auto& measure : in.measures) list.push_back(measure.get());
    context.measures.push_back(std::move(list));
    context.csa_records.push_back(in.csa_record ? &*in.csa_record : nullptr);

    // One list for every worker's model.
    context.requests = std::make_shared<std::vector<MarketRequest>>(std::move(job.inputs.requests));
    if (stop_asked()) return CoreError::evaluation("XVA run cancelled");
    context.answers = answered_requests(*context.requests, {}, false, dates);
    const std::vector<std::vector<std::uint32_t>>& answers = context.answers;
    if (stop_asked()) return CoreError::evaluation("XVA run cancelled");
    context.claim_schedule = build_claim_schedule(dates, in.claims, &answers);
    if (stop_asked()) return CoreError::evaluation("XVA run cancelled");
    for (std::size_t i = 0; i < context.csa_records.size(); ++i) {
        CollateralRows rows;
        if (const CsaRecord* record = context.csa_records[i]) {
            for (std::size_t j = 0; j < record->remuneration_requests.size() && j < dates.size(); ++j) {
                rows.remuneration.push_back(answer_place(answers[j], record->remuneration_requests[j]));
            }
            for (std::size_t j = 0; record->fx_request && j < context.set_dates[i].size(); ++j) {
                rows.fx.push_back(answer_place(answers[j], *record->fx_request));
            }
        }
        context.collateral_rows.push_back(std::move(rows));
    }
    context.stop = &job.stop;
    job.merge.emplace(context);
    return {};
}

}  // namespace

Result<std::unique_ptr<ExposureJob>> make_exposure_job(ExposureInputs inputs, const XvaEngine& engine,
                                                       std::uint64_t working_memory, RunMonitor* monitor) {
    auto job = std::make_unique<ExposureJob>();
    job->inputs = std::move(inputs);
    job->working_memory = working_memory;
    set_ranges(*job, engine);
    CORVANE_TRY(build_context(*job, engine, [monitor] { return monitor != nullptr && monitor->poll(); }));
    job->state.store(ExposureJob::made);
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

ExposureJob::~ExposureJob() { drop_finished(); }

void ExposureJob::drop_finished() {
    if (!finished) return;
    for (std::size_t r = 0; r < range_count; ++r) delete finished[r].exchange(nullptr);
}

ExposureTeam::ExposureTeam(const XvaEngine& engine, std::uint64_t workers, RunMonitor* monitor)
    : engine_(engine), monitor_(monitor) {
    const auto wanted = static_cast<std::size_t>(std::min<std::uint64_t>(workers, chunk_ranges(engine.n_paths).size()));
    tasks_ = wanted;
    threads_.reserve(wanted);
    try {
        for (std::size_t k = 0; k < wanted; ++k) threads_.emplace_back([this] { work(); });
    } catch (const std::system_error&) {
        // The system refused a thread: the run goes on with those started (a job's
        // figures do not depend on its workers); with none it cannot run.
        if (threads_.empty()) throw;
    }
    tasks_ = threads_.size();
}

ExposureTeam::~ExposureTeam() {
    {
        const auto lock = lock_soon(mutex_);
        closed_.store(true);
        stopping_ = true;
        for (const auto& job : jobs_) job->stop.store(true);
    }
    changed_.notify_all();
    for (std::thread& thread : threads_) thread.join();
}

void ExposureTeam::submit(std::unique_ptr<ExposureJob> job) {
    // A job without a range to run has nothing to wait for.
    CORVANE_ASSERT(job->range_count == 0 || tasks_ > 0, "a job for a team without workers");
    if (job->range_count == 0) job->settled = true;
    {
        const auto lock = lock_soon(mutex_);
        jobs_.push_back(std::move(job));
        handed_over_.store(jobs_.size());
    }
    changed_.notify_all();
}

void ExposureTeam::close() {
    {
        const auto lock = lock_soon(mutex_);
        closed_.store(true);
    }
    changed_.notify_all();
}

void ExposureTeam::hold_paths() {
    const auto lock = lock_soon(mutex_);
    paths_held_ = true;
}

void ExposureTeam::release_paths() {
    {
        const auto lock = lock_soon(mutex_);
        paths_held_ = false;
    }
    changed_.notify_all();
}

bool ExposureTeam::has_ranges(const ExposureJob& job) {
    return job.next.load() < job.range_count && !job.stop.load();
}

ExposureJob* ExposureTeam::pick_job(std::size_t& seen) {
    const auto lock = lock_soon(mutex_);
    seen = jobs_.size();
    while (first_open_ < jobs_.size() && !has_ranges(*jobs_[first_open_])) ++first_open_;
    // A job another worker is making is taken up only when there is no other.
    ExposureJob* oldest = nullptr;
    ExposureJob* being_made = nullptr;
    for (std::size_t j = first_open_; j < jobs_.size(); ++j) {
        ExposureJob& job = *jobs_[j];
        if (!has_ranges(job)) continue;
        if (job.joined.load() == 0) return &job;
        ExposureJob*& first = job.state.load() == ExposureJob::making ? being_made : oldest;
        if (first == nullptr) first = &job;
    }
    return oldest != nullptr ? oldest : being_made;
}

bool ExposureTeam::made(ExposureJob& job) {
    int expected = ExposureJob::waiting;
    if (job.state.compare_exchange_strong(expected, ExposureJob::making)) {
        std::optional<CoreError> error;
        std::exception_ptr fault;
        try {
            Result<std::uint64_t> memory = job.maker(job.inputs, job.stop);
            if (memory.ok()) {
                job.working_memory = *memory;
                Result<void> built = build_context(job, engine_, [&job] { return job.stop.load(); });
                if (!built.ok()) error = std::move(built).error();
            } else {
                error = std::move(memory).error();
            }
        } catch (...) {
            fault = std::current_exception();
        }
        job.maker = nullptr;
        const bool ok = !error && !fault;
        if (!ok) fail(job, std::move(error), fault);
        {
            const auto lock = lock_soon(mutex_);
            job.state.store(ok ? ExposureJob::made : ExposureJob::failed);
        }
        changed_.notify_all();
        return ok;
    }
    if (expected != ExposureJob::making) return expected == ExposureJob::made;
    if (!spin_until([&] { return job.state.load() != ExposureJob::making; })) {
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        changed_.wait(lock, [&] { return job.state.load() != ExposureJob::making || stopping_; });
    }
    return job.state.load() == ExposureJob::made;
}

bool ExposureTeam::wait_for_job(std::size_t seen) {
    // No range comes back to a job once taken: only a new job or the team's end
    // wakes the worker.
    spin_until([&] { return seen < handed_over_.load() || closed_.load(); });
    std::unique_lock<std::mutex> lock = lock_soon(mutex_);
    changed_.wait(lock, [&] { return seen < jobs_.size() || closed_; });
    return seen < jobs_.size();
}

bool ExposureTeam::paths_allowed(const ExposureJob& job) {
    if (spin_until([&] { return !paths_held_.load() || job.stop.load(); })) return !job.stop.load();
    std::unique_lock<std::mutex> lock = lock_soon(mutex_);
    changed_.wait(lock, [&] { return !paths_held_ || stopping_ || job.stop.load(); });
    return !stopping_ && !job.stop.load();
}

void ExposureTeam::settle(ExposureJob& job) {
    {
        const auto lock = lock_soon(mutex_);
        job.settled = true;
    }
    changed_.notify_all();
}

void ExposureTeam::fail(ExposureJob& job, std::optional<CoreError> error, std::exception_ptr fault) {
    bool first = false;
    {
        std::lock_guard<std::mutex> lock(job.mutex);
        if (!job.error && !job.fault) {
            job.error = std::move(error);
            job.fault = std::move(fault);
            first = true;
        }
        job.stop.store(true);
    }
    if (first) settle(job);
}

void ExposureTeam::finished_range(ExposureJob& job, std::size_t r, ChunkResult chunk, ChunkSimulation& simulation) {
    if (job.stop.load()) return;
    job.finished[r].store(new ChunkResult(std::move(chunk)));
    // Every atomic here is sequentially consistent: a worker whose range is next
    // either takes the merge itself or is seen by the merging worker's last look.
    bool all = false;
    bool last_round = false;
    while (!job.merging.exchange(true)) {
        std::size_t merged = job.merged.load();
        const std::size_t before = merged;
        for (; merged < job.range_count; ++merged) {
            const std::unique_ptr<ChunkResult> next(job.finished[merged].exchange(nullptr));
            if (!next) break;
            if (!job.stop.load()) job.merge->add(std::move(*next));
        }
        if (merged > before) {
            // The job's work done is its share of the chunks merged.
            const std::uint64_t work_done = job.work * merged / job.range_count;
            if (monitor_ != nullptr) monitor_->advance(work_done - job.work_counted);
            job.work_counted = work_done;
            const std::size_t unmerged = job.range_count - merged;
            last_round = last_round || (unmerged <= closing_ranges() && job.unmerged.load() > closing_ranges());
            job.unmerged.store(unmerged);
            all = merged == job.range_count;
        }
        job.merged.store(merged);
        job.merging.store(false);
        if (all || merged >= job.range_count || job.finished[merged].load() == nullptr) break;
    }
    if (all && !job.stop.load()) {
        // This worker ran a range of the job just now: its tape holds the job's set-up.
        Result<std::vector<std::pair<std::string, double>>> swept =
            simulation.sensitivities(job.merge->set_up_adjoints());
        if (!swept.ok()) {
            fail(job, std::move(swept).error(), nullptr);
            return;
        }
        job.merge->set_sensitivities(std::move(swept).take());
        settle(job);
    } else if (last_round) {
        // The caller waiting for the job stops sleeping.
        { const auto lock = lock_soon(mutex_); }
        changed_.notify_all();
    }
}

void ExposureTeam::work() {
    // The engine's part of the set-up straight away; its error fails the first job
    // that has a range for this worker.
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
    ExposureJob* current = nullptr;  // the job the worker is prepared for
    std::size_t seen = 0;            // the jobs handed over when it last looked
    for (;;) {
        ExposureJob* job = current != nullptr && has_ranges(*current) ? current : pick_job(seen);
        if (job == nullptr) {
            if (!wait_for_job(seen)) break;
            continue;
        }
        // A worker prepares for a job before it takes a range of it, so that no range
        // waits for a set-up (one that starts late finds the ranges taken and leaves).
        if (simulation && simulation->prepared_for() != &job->context) {
            // Counted while it reads the job's inputs, which are freed once the job is
            // taken; a job whose every range is taken is left alone.
            job->preparing.fetch_add(1);
            if (!has_ranges(*job)) {
                job->preparing.fetch_sub(1);
                continue;
            }
            job->joined.fetch_add(1);
            if (!made(*job)) {
                job->preparing.fetch_sub(1);
                continue;
            }
            std::optional<CoreError> error;
            std::exception_ptr fault;
            try {
                Result<void> prepared =
                    simulation->prepare(job->context, job->inputs.integrated_rates, job->shared.get());
                if (!prepared.ok()) error = std::move(prepared).error();
            } catch (...) {
                fault = std::current_exception();
            }
            job->preparing.fetch_sub(1);
            if (error || fault) {
                // It fails the job only with a range of it, which keeps the job from settling.
                if (job->next++ < job->range_count) fail(*job, std::move(error), fault);
                continue;
            }
        }
        const std::size_t r = job->next++;
        if (r >= job->range_count || job->stop.load()) continue;
        try {
            if (!simulation) {
                fail(*job, set_up_error, set_up_fault);
                continue;
            }
            current = job;
            if (!paths_allowed(*job)) continue;
            const auto [start, end] = job->range(r);
            Result<ChunkResult> chunk = simulation->run(start, end);
            if (chunk.ok()) {
                finished_range(*job, r, std::move(chunk).take(), *simulation);
            } else {
                fail(*job, std::move(chunk).error(), nullptr);
            }
        } catch (...) {
            fail(*job, std::nullopt, std::current_exception());
        }
    }
    // The worker's tape grew to one path of the run; it keeps none of it.
    simulation.reset();
    release_tape();
}

Result<XvaRunResult> ExposureTeam::take() {
    ExposureJob* job = nullptr;
    {
        std::unique_lock<std::mutex> lock = lock_soon(mutex_);
        CORVANE_ASSERT(taken_ < jobs_.size(), "no job to take");
        job = jobs_[taken_].get();
        // With a monitor the caller polls it until the job is settled; the workers stop
        // between paths once it says so. Close to the end of the run's last job the
        // caller looks at it without sleeping for a little while, since waking up would
        // add to the end of the run.
        const bool last = closed_.load() && taken_ + 1 == jobs_.size();
        while (!job->settled) {
            if (last && job->unmerged.load() <= closing_ranges()) {
                lock.unlock();
                spin_until([&] { return job->settled.load(); });
                lock.lock();
                if (job->settled) break;
            }
            if (monitor_ == nullptr) {
                changed_.wait_for(lock, std::chrono::milliseconds(50));
                continue;
            }
            changed_.wait_for(lock, std::chrono::milliseconds(50));
            if (job->settled || job->stop.load()) continue;
            std::vector<ExposureJob*> running;
            for (std::size_t k = taken_; k < jobs_.size(); ++k) running.push_back(jobs_[k].get());
            lock.unlock();
            if (monitor_->poll()) {
                for (ExposureJob* stopped : running) fail(*stopped, CoreError::evaluation("XVA run cancelled"), nullptr);
            }
            lock.lock();
        }
        ++taken_;
    }
    std::optional<CoreError> error;
    std::exception_ptr fault;
    {
        std::lock_guard<std::mutex> lock(job->mutex);
        error = job->error;
        fault = job->fault;
    }
    if (fault) std::rethrow_exception(fault);
    if (error) return *error;
    CORVANE_ASSERT(job->merged == job->range_count, "a range was neither merged nor failed");
    XvaRunResult result;
    if (job->range_count > 0) result = std::move(*job->merge).finish();
    // Every range is merged; a worker that began its set-up for the job before the
    // last range was taken is the last to read its inputs.
    if (!spin_until([&] { return job->preparing.load() == 0; })) {
        while (job->preparing.load() != 0) std::this_thread::sleep_for(std::chrono::microseconds(100));
    }
    job->merge.reset();
    job->drop_finished();
    job->shared.reset();
    job->context = ExposureContext{};
    job->inputs = ExposureInputs{};
    return result;
}

}  // namespace corvane
