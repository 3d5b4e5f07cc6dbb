#include "xva/exposure_evaluation.hpp"

#include <algorithm>
#include <atomic>
#include <chrono>
#include <exception>
#include <mutex>
#include <new>
#include <optional>
#include <semaphore>

#include <malloc.h>
#include <pthread.h>
#include <tbb/global_control.h>
#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "xva/chunk_simulation.hpp"
#include "xva/worker_count.hpp"

namespace corvane {

std::uint64_t chunk_size(std::uint64_t n_paths) {
    constexpr std::uint64_t chunks = 128;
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

ClaimSchedule build_claim_schedule(const std::vector<Date>& dates, const std::vector<std::string>& order,
                                   const std::map<std::string, std::vector<CashflowClaim>>& claims,
                                   const std::vector<std::vector<std::uint32_t>>* answers) {
    ClaimSchedule schedule;
    schedule.reserve(dates.size());
    // Per request, its place in the date's answer list (the list's length when it is
    // not answered there): one pass over the list instead of a search per claim.
    std::vector<std::size_t> places;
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
        for (std::size_t i = 0; i < order.size(); ++i) {
            const auto entry = claims.find(order[i]);
            if (entry == claims.end()) throw InternalFault("no entry found for key");
            for (const CashflowClaim& claim : entry->second) {
                if (!(dates[j] < claim.payment_date)) continue;
                std::optional<std::size_t> row = claim.request_slot;
                if (row && answers != nullptr) {
                    row = *row < places.size() ? places[*row] : (*answers)[j].size();
                }
                alive.push_back({i, &claim, row});
            }
        }
        schedule.push_back(std::move(alive));
    }
    return schedule;
}

std::uint64_t xva_working_memory(const std::vector<Date>& dates, const std::vector<MarketRequest>& requests,
                                 const std::map<std::string, std::vector<CashflowClaim>>& claims,
                                 std::uint64_t workers) {
    // A path records a few tape nodes per answer and per claim value; the plan keeps
    // twelve bytes and the answer list one index per answer. Counted without making
    // the lists, so that a run too large is refused before it takes the memory.
    constexpr std::uint64_t per_answer = sizeof(ScenarioRow) + 12 + 4 + 96;
    constexpr std::uint64_t per_alive_claim = 64 + sizeof(AliveClaim);
    const auto first_at_or_after = [&](Date d) {
        return static_cast<std::uint64_t>(std::lower_bound(dates.begin(), dates.end(), d) - dates.begin());
    };
    std::uint64_t answers = 0;
    for (const MarketRequest& request : requests) {
        const std::uint64_t first = request.first_date.is_null() ? 0 : first_at_or_after(request.first_date);
        const std::uint64_t end = request.cutoff_date.is_null() ? dates.size() : first_at_or_after(request.cutoff_date);
        if (first < end) answers += end - first;
    }
    std::uint64_t alive = 0;
    for (const auto& entry : claims) {
        for (const CashflowClaim& claim : entry.second) alive += first_at_or_after(claim.payment_date);
    }
    return workers * (answers * per_answer + alive * per_alive_claim);
}

std::vector<MarketRequest> dated_requests(const XvaEngine& engine, const std::vector<Date>& dates,
                                          const std::vector<const CsaRecord*>& csa_records) {
    std::vector<MarketRequest> requests = engine.market_requests;
    for (std::size_t k = 0; k < requests.size() && k < engine.market_request_dates.size(); ++k) {
        requests[k].cutoff_date = engine.market_request_dates[k];
    }
    for (const CsaRecord* record : csa_records) {
        if (record == nullptr) continue;
        for (std::size_t j = 0; j < record->remuneration_requests.size() && j < dates.size(); ++j) {
            const std::size_t position = record->remuneration_requests[j];
            if (position < requests.size()) requests[position].first_date = dates[j];
        }
    }
    return requests;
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
    // Every chunk lists the same inputs in the same order (the workers' set-ups are
    // alike): summed by position over the chunks, then by label.
    if (!labels_) {
        labels_.emplace();
        for (const auto& entry : chunk.sensitivities) labels_->push_back(entry.first);
        by_position_.assign(labels_->size(), 0.0);
    }
    CORVANE_ASSERT(chunk.sensitivities.size() == by_position_.size(), "chunks with different inputs");
    for (std::size_t k = 0; k < by_position_.size(); ++k) {
        CORVANE_ASSERT(chunk.sensitivities[k].first == (*labels_)[k], "chunks with different inputs");
        by_position_[k] += chunk.sensitivities[k].second;
    }
    for (std::size_t i = 0; i < n_sets && i < chunk.exposures.size(); ++i) exposures_[i].add(chunk.exposures[i]);
}

XvaRunResult ChunkMerge::finish() && {
    const ExposureContext& context = *context_;
    std::map<std::string, double> sensitivities;
    for (std::size_t k = 0; k < by_position_.size(); ++k) sensitivities[(*labels_)[k]] += by_position_[k];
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

// A forked child inherits the pool's bookkeeping but none of its worker threads, so
// chunks handed to the pool there would never run. Before every fork the idle workers
// are shut down; the next run in the parent or the child starts new ones. When the
// pool is busy elsewhere it is left as it is.
void stop_pool_workers_before_fork() {
    tbb::task_scheduler_handle handle{tbb::attach{}};
    (void)tbb::finalize(handle, std::nothrow);
}

void stop_pool_workers_on_fork() {
    static std::once_flag registered;
    std::call_once(registered, [] { pthread_atfork(&stop_pool_workers_before_fork, nullptr, nullptr); });
}

// The ranges on the workers of a dedicated arena: each worker pulls the next range
// from a shared counter until none is left or the run stops; the calling thread
// only waits. Each finished range is merged as soon as every range before it is,
// so only the ranges that finish early wait; the first stored error (or escaped
// fault) wins and stops the workers between paths.
Result<void> run_chunks(ExposureContext& context, const std::vector<std::pair<std::uint64_t, std::uint64_t>>& ranges,
                        std::uint64_t workers, RunMonitor* monitor, ChunkMerge& merge) {
    std::map<std::size_t, ChunkResult> waiting;
    std::size_t merged = 0;
    std::atomic<std::size_t> next{0};
    std::atomic<bool> stop{false};
    std::mutex mutex;
    std::optional<CoreError> first_error;
    std::exception_ptr fault;
    context.stop = &stop;
    const auto fail = [&](std::optional<CoreError> error, std::exception_ptr escaped) {
        std::lock_guard<std::mutex> lock(mutex);
        if (!first_error && !fault) {
            first_error = std::move(error);
            fault = std::move(escaped);
        }
        stop.store(true);
    };
    // Every netting set runs on every chunk: the sets' worth of work done is their
    // number times the share of the chunks merged.
    const std::uint64_t n_sets = context.netting_set_order.size();
    std::uint64_t sets_counted = 0;
    const auto finished_range = [&](std::size_t r, ChunkResult chunk) {
        std::lock_guard<std::mutex> lock(mutex);
        if (stop.load()) return;
        waiting.emplace(r, std::move(chunk));
        for (auto it = waiting.find(merged); it != waiting.end(); it = waiting.find(merged)) {
            merge.add(std::move(it->second));
            waiting.erase(it);
            ++merged;
        }
        const std::uint64_t sets_done = n_sets * merged / ranges.size();
        if (monitor != nullptr) monitor->advance(sets_done - sets_counted);
        sets_counted = sets_done;
    };
    const std::size_t tasks = static_cast<std::size_t>(std::min<std::uint64_t>(workers, ranges.size()));
    // Counts the workers that are done, for a caller that waits polling a monitor.
    std::counting_semaphore<> finished(0);
    const auto work = [&] {
        // One set-up per worker, made when it takes its first chunk.
        std::unique_ptr<ChunkSimulation> simulation;
        for (std::size_t r = next++; r < ranges.size() && !stop.load(); r = next++) {
            try {
                if (!simulation) {
                    Result<std::unique_ptr<ChunkSimulation>> created = ChunkSimulation::create(context);
                    if (!created.ok()) {
                        fail(std::move(created).error(), nullptr);
                        break;
                    }
                    simulation = std::move(created).take();
                }
                Result<ChunkResult> chunk = simulation->run(ranges[r].first, ranges[r].second);
                if (chunk.ok()) {
                    finished_range(r, std::move(chunk).take());
                } else {
                    fail(std::move(chunk).error(), nullptr);
                }
            } catch (...) {
                fail(std::nullopt, std::current_exception());
            }
        }
        // The worker's tape grew to one path of this run; it keeps none of it.
        simulation.reset();
        release_tape();
        finished.release();
    };

    stop_pool_workers_on_fork();
    // A process with one processor has no worker of its own: allow one for the run.
    tbb::global_control allow_workers(tbb::global_control::max_allowed_parallelism,
                                      static_cast<std::size_t>(workers) + 1);
    {
        tbb::task_arena arena(static_cast<int>(workers), 0);
        tbb::task_group group;
        for (std::size_t k = 0; k < tasks; ++k) arena.enqueue(group.defer(work));
        // With a monitor the caller polls it until every worker is done; the workers
        // stop between paths once it says so.
        for (std::size_t done = 0; monitor != nullptr && done < tasks;) {
            if (finished.try_acquire_for(std::chrono::milliseconds(50))) ++done;
            if (!stop.load() && monitor->poll()) fail(CoreError::evaluation("XVA run cancelled"), nullptr);
        }
        group.wait();
    }
    context.stop = nullptr;
    if (fault) std::rethrow_exception(fault);
    if (first_error) return *first_error;
    CORVANE_ASSERT(merged == ranges.size(), "a range was neither merged nor failed");
    return {};
}

}  // namespace

Result<XvaRunResult> evaluate_exposures(const std::vector<Date>& dates,
                                        const std::map<std::string, std::vector<CashflowClaim>>& claims,
                                        const MeasureMap& measures, const std::map<std::string, CsaRecord>& csa_records,
                                        const XvaEngine& engine, const std::vector<double>& discount_factors,
                                        RunMonitor* monitor,
                                        const std::map<std::string, std::size_t>& date_counts) {
    ExposureContext context;
    context.engine = &engine;
    context.dates = dates;
    context.discount_factors = discount_factors;
    // std::map orders its keys byte-wise, a prefix first.
    for (const auto& entry : claims) context.netting_set_order.push_back(entry.first);
    for (const std::string& name : context.netting_set_order) {
        const auto count = date_counts.find(name);
        const std::size_t m = count == date_counts.end() ? dates.size() : std::min(count->second, dates.size());
        context.set_dates.emplace_back(dates.begin(), dates.begin() + static_cast<std::ptrdiff_t>(m));
        std::vector<const XvaMeasure*> list;
        if (const auto it = measures.find(name); it != measures.end()) {
            for (const auto& measure : it->second) list.push_back(measure.get());
        }
        context.measures.push_back(std::move(list));
        const auto record = csa_records.find(name);
        context.csa_records.push_back(record == csa_records.end() ? nullptr : &record->second);
    }

    // One list for every worker's model.
    context.requests = std::make_shared<std::vector<MarketRequest>>(dated_requests(engine, dates, context.csa_records));
    // Without netting sets there is nothing to simulate: all three lists stay empty.
    if (context.netting_set_order.empty()) return XvaRunResult{};
    const std::uint64_t workers = CORVANE_TRY(worker_count());
    const std::uint64_t needed = xva_working_memory(dates, *context.requests, claims, workers);
    if (needed > xva_memory_bound) {
        return CoreError::invalid_value(
            "XVA run needs about " + std::to_string(needed >> 20) + " MB of working memory with " +
            std::to_string(workers) + (workers == 1 ? " worker" : " workers") + ", above the bound of " + std::to_string(xva_memory_bound >> 20) +
            " MB; run the netting sets in batches (a netting set's figures do not depend on the others) or use "
            "a coarser frequency");
    }
    context.answers = answered_requests(*context.requests, {}, false, dates);
    const std::vector<std::vector<std::uint32_t>>& answers = context.answers;
    context.claim_schedule = build_claim_schedule(dates, context.netting_set_order, claims, &answers);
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

    const auto ranges = chunk_ranges(engine.n_paths);
    ChunkMerge merge(context);
    Result<void> ran = run_chunks(context, ranges, workers, monitor, merge);
    XvaRunResult result;
    if (ran.ok()) result = std::move(merge).finish();
    // The schedule and the answer lists go before the pages are handed back.
    context = ExposureContext{};
    if (needed >= trimmed_working_memory) give_back_free_memory();
    CORVANE_TRY(ran);
    return result;
}

}  // namespace corvane
