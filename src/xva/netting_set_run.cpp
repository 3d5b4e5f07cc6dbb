// One run of the netting sets of an XVA call on a team of workers: the checks of
// every set, then each set planned, set up and simulated as it would be alone, its
// figures taken in name order.
#include "xva/netting_set_run.hpp"

#include <algorithm>
#include <functional>
#include <memory>
#include <new>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "xva/exposure_evaluation.hpp"
#include "xva/netting_set_checks.hpp"
#include "xva/netting_set_plan.hpp"
#include "xva/set_measures.hpp"
#include "xva/visitors/claim_preprocessors.hpp"
#include "xva/worker_count.hpp"

namespace corvane {

namespace {

// Polled claim by claim through the checks of a large netting set, so that a stop
// is heard and progress reported as often as while the paths run. A check that
// hears a stop returns at once; its caller, polling too, ends the run.
using StopAsked = std::function<bool()>;

// The refusal of a set whose working memory would pass the bound.
CoreError oversized_set(const std::string& name, std::uint64_t working_memory, std::uint64_t workers);

// The job of one set, made by the worker that takes it up: its plan, made from its
// preparation on a copy of its claims (so that the set is only read meanwhile, and
// the run keeps its own to name a trade whose figures overflow), and its measures.
// The engine, the set and the domestic curve outlive the run's workers;
// `working_memory` is the set's, as counted.
std::unique_ptr<ExposureJob> set_job(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                                     PreparedSet prepared, const DiscountTermStructure<double>& domestic,
                                     std::vector<std::unique_ptr<XvaMeasure>> measures,
                                     std::uint64_t working_memory, std::shared_ptr<PairNormalTable> normals);

// The normals of the run's path pairs, shared by its netting sets (each set's grid
// is a prefix of the longest, and its paths the same): none for a single set.
std::shared_ptr<PairNormalTable> shared_normals(const XvaEngine& engine,
                                                const std::map<std::string, NettingSet>& netting_sets);

// Adds one netting set's result to the run's: its exposures and value rows after
// those of the sets before it (name order), its sensitivities into the sums by
// label, set after set.
void add_set_result(XvaRunResult set_result, XvaRunResult& run, std::map<std::string, double>& sensitivities);

// Every check runs over every netting set before a path is simulated. Then each set
// is planned and simulated exactly as it would be alone (its own plan, model set-up
// and chunks), as many at a time as there are workers, and forgotten once its
// figures are added in name order: what a run holds grows with the workers and the
// largest netting set, not with the number of sets, and every set's figures are
// those of its run alone, in any company and any order. Each set is prepared once
// (its grid, the FX factors its paths simulate or the refusal of what it asks, its
// counts: prepared), by the calling thread before the checks for a set handed over
// early, else by the checks: they, its count and its plan read that preparation, a
// copy of which its job takes. A set is planned once, by the worker that makes its
// job, listing what it asks as it plans (the run never holds what every set asks at
// once, a list about as long as the book's claims); its working memory is counted
// before, with every other set's, so that a set beyond the bound ends the run before
// any path runs.
// A label that several sets share (a curve pillar, a model input) sums their
// sensitivities in name order. The workers start before the checks, setting up the
// engine's part of their models and the first sets meanwhile; the calling thread
// hands the sets over and takes their figures.
// One run of the netting sets on a team of workers, step by step (run).
class NettingSetsRun {
public:
    NettingSetsRun(const XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets, RunMonitor* monitor)
        : engine_(engine), netting_sets_(netting_sets), monitor_(monitor), step_(grid_step(engine.frequency)),
          domestic_(domestic_curve(engine)),
          counted_(netting_sets.empty() ? Result<std::uint64_t>(1) : worker_count()),
          // Between the steps of the set-up the monitor is polled as while the paths
          // run, so that a large set's preparation hears a stop as soon.
          stop_asked_([monitor] { return monitor != nullptr && monitor->poll(); }) {
        for (const auto& [name, set] : netting_sets) names_.push_back(name);
        if (counted_.ok() && !netting_sets.empty()) team_.emplace(engine, *counted_, monitor);
        // As many sets are handed over at once as there are workers, twice (at least
        // two): each worker makes and sets up a set that no worker has started while
        // the others run theirs, so that small sets are set up by few workers and in
        // parallel. Their figures are taken in name order.
        window_ = 2 * std::max<std::size_t>(1, team_ ? team_->workers() : 0);
    }

    // The failures are reported in the order of the checks. The workers read the
    // domestic curve while they make jobs: it outlives them.
    Result<XvaRunResult> run() {
        // The stored fixings complete every set's claims first.
        CORVANE_TRY(complete_with_fixings());
        normals_ = shared_normals(engine_, netting_sets_);
        prepared_.resize(names_.size());
        CORVANE_TRY(submit_early());
        CORVANE_TRY(check_sets());
        CORVANE_TRY(count_sets());
        // From here the monitor counts the sets' work, each set's share in proportion
        // to its set-up and what its paths answer (the team counts the set-ups done
        // before once it releases the paths).
        if (monitor_ != nullptr) {
            std::uint64_t all = 0;
            const std::uint64_t workers = team_ ? team_->workers() : 0;
            for (const std::optional<PreparedSet>& set : prepared_) {
                all += set->counts.work(engine_.n_paths).total(workers);
            }
            monitor_->start(all);
        }
        // Per set in name order.
        std::vector<std::vector<std::unique_ptr<XvaMeasure>>> measures(names_.size());
        for (std::size_t k = early_; k < names_.size(); ++k) {
            const std::string& name = names_[k];
            measures[k] = CORVANE_TRY(set_measures(engine_, name, netting_sets_.at(name), *step_, *domestic_));
            if (stop_asked_()) return cancelled();
        }
        if (team_) team_->release_paths();
        return take_results(measures);
    }

    // The workers gone, a large run hands its pages back.
    ~NettingSetsRun() {
        team_.reset();
        if (total_ >= trimmed_working_memory) give_back_free_memory();
    }
    NettingSetsRun(const NettingSetsRun&) = delete;
    NettingSetsRun& operator=(const NettingSetsRun&) = delete;

private:
    static CoreError cancelled() { return CoreError::evaluation("XVA run cancelled"); }

    Result<void> complete_with_fixings() {
        PreprocessorExecutor with_fixings(false);
        with_fixings.add(std::make_unique<FixingPreprocessor>(engine_.fixings, engine_.reference_date));
        with_fixings.poll_with(stop_asked_);
        for (auto& [name, set] : netting_sets_) {
            CORVANE_TRY(with_fixings.run(name, set));
            if (stop_asked_()) return cancelled();
        }
        return {};
    }

    // Set k, prepared the first time it is asked for and kept for the run: the one
    // place where the run prepares a set.
    const PreparedSet& prepared(std::size_t k) {
        if (!prepared_[k]) {
            prepared_[k] = prepare_set(engine_, names_[k], netting_sets_.at(names_[k]), *step_, stop_asked_);
        }
        return *prepared_[k];
    }

    // The job of set k, from its preparation.
    std::unique_ptr<ExposureJob> job_of(std::size_t k, std::vector<std::unique_ptr<XvaMeasure>> measures) {
        const SetCounts& counts = prepared_[k]->counts;
        std::unique_ptr<ExposureJob> job =
            set_job(engine_, names_[k], netting_sets_.at(names_[k]), *prepared_[k], *domestic_, std::move(measures),
                    counts.working_memory(*counted_), normals_);
        job->work = counts.work(engine_.n_paths);
        return job;
    }

    // The first sets are handed over before the checks, so that the workers make
    // and set them up while they run; their paths wait for them. Made as the run
    // would make them, and left to the run when anything fails: the checks then
    // report it in their order. The workers read the sets meanwhile, never change them.
    Result<void> submit_early() {
        if (!team_ || !counted_.ok() || !step_.ok() || !domestic_.ok()) return {};
        team_->hold_paths();
        for (; early_ < std::min(window_, names_.size()); ++early_) {
            const std::uint64_t needed = prepared(early_).counts.working_memory(*counted_);
            if (stop_asked_()) return cancelled();  // the preparation may be short
            if (needed > xva_memory_bound) break;
            Result<std::vector<std::unique_ptr<XvaMeasure>>> measures =
                set_measures(engine_, names_[early_], netting_sets_.at(names_[early_]), *step_, *domestic_);
            if (!measures.ok()) break;
            total_ += needed;
            team_->submit(job_of(early_, std::move(measures).take()));
        }
        if (stop_asked_()) return cancelled();
        return {};
    }

    Result<void> check_sets() {
        // A set's FX factors are gathered over what it asks on its grid, as prepared.
        if (!step_.ok()) return step_.error();
        // Every set whose FX block is not positive semi-definite is named at once.
        std::vector<std::pair<std::string, std::vector<Currency>>> unsound;
        std::optional<CoreError> first_unsound;
        for (std::size_t k = 0; k < names_.size(); ++k) {
            const NettingSet& set = netting_sets_.at(names_[k]);
            CORVANE_TRY(check_csa_policy(engine_, names_[k], set));
            CORVANE_TRY(check_discount_curves(engine_, names_[k], set, stop_asked_));
            if (stop_asked_()) return cancelled();
            const Result<std::vector<Currency>>& fx_factors = prepared(k).fx_factors;
            if (stop_asked_()) return cancelled();
            if (fx_factors.ok()) continue;
            if (prepared(k).unsound_fx_block.empty()) return fx_factors.error();
            unsound.emplace_back(names_[k], prepared(k).unsound_fx_block);
            if (!first_unsound) first_unsound = fx_factors.error();
        }
        if (unsound.size() == 1) return *first_unsound;
        if (!unsound.empty()) return unsound_fx_blocks(unsound);
        CORVANE_TRY(check_forecast_indices(engine_, netting_sets_, stop_asked_));
        if (stop_asked_()) return cancelled();
        if (!counted_.ok()) return counted_.error();
        for (const auto& [name, set] : netting_sets_) {
            if (set.csa_terms && set.csa_terms->variation_margin) {
                CORVANE_TRY(check_collateral(engine_, name, *set.csa_terms));
            }
        }
        if (!domestic_.ok()) return domestic_.error();
        return {};
    }

    // Every set's working memory is counted before a path runs: a set beyond the
    // bound ends the run before the sets before it have spent their time.
    Result<void> count_sets() {
        for (std::size_t k = early_; k < names_.size(); ++k) {
            const std::uint64_t needed = prepared_[k]->counts.working_memory(*counted_);
            if (needed > xva_memory_bound) return oversized_set(names_[k], needed, *counted_);
            total_ += needed;
        }
        return {};
    }

    // The figures of the set run before: added in name order, after its checks.
    Result<XvaRunResult> take_results(std::vector<std::vector<std::unique_ptr<XvaMeasure>>>& measures) {
        XvaRunResult run;
        std::map<std::string, double> sensitivities;
        // The sets are taken in the order they were handed over: set `taken` next.
        std::size_t taken = 0;
        const auto take_set = [&]() -> Result<void> {
            XvaRunResult set_result = CORVANE_TRY(team_->take());
            const std::string& name = names_[taken];
            CORVANE_TRY(check_finite_figures(engine_, set_result, name, netting_sets_.at(name)));
            add_set_result(std::move(set_result), run, sensitivities);
            return {};
        };
        for (std::size_t k = early_; k < names_.size(); ++k) {
            if (stop_asked_()) return cancelled();
            // The sets before this one end first: their errors come before this set's.
            for (; k - taken >= window_; ++taken) CORVANE_TRY(take_set());
            team_->submit(job_of(k, std::move(measures[k])));
        }
        if (!names_.empty()) team_->close();
        for (; taken < names_.size(); ++taken) CORVANE_TRY(take_set());
        run.sensitivities.assign(sensitivities.begin(), sensitivities.end());
        return run;
    }

    const XvaEngine& engine_;
    std::map<std::string, NettingSet>& netting_sets_;
    RunMonitor* monitor_;
    std::vector<std::string> names_;
    const Result<Period> step_;
    const Result<DiscountTermStructure<double>> domestic_;
    const Result<std::uint64_t> counted_;
    const StopAsked stop_asked_;
    std::optional<ExposureTeam> team_;
    std::size_t window_ = 0;
    std::uint64_t total_ = 0;
    std::shared_ptr<PairNormalTable> normals_;
    // Per set in name order, once prepared (prepared).
    std::vector<std::optional<PreparedSet>> prepared_;
    std::size_t early_ = 0;                // the sets handed over before the checks
};

}  // namespace

Result<XvaRunResult> run_netting_sets(const XvaEngine& engine, std::map<std::string, NettingSet>& netting_sets,
                                      RunMonitor* monitor) {
    if (monitor != nullptr) monitor->start(netting_sets.size());
    for (const auto& [name, set] : netting_sets) {
        if (!set.csa_terms) continue;
        // The terms keep their credit and funding numbers as made; the run reads them.
        Result<void> valid = set.csa_terms->validate();
        if (valid.ok()) valid = set.csa_terms->check_credit_and_funding();
        if (!valid.ok()) return CoreError::with_context(std::move(valid).error(), set_place(name));
    }
    try {
        return NettingSetsRun(engine, netting_sets, monitor).run();
    } catch (const std::bad_alloc&) {
        // The workers' jobs are refused by name when they run short (ExposureTeam);
        // this is the calling thread's share: the checks, the counts and the figures.
        const std::string what = netting_sets.size() == 1
                                     ? set_place(netting_sets.begin()->first)
                                     : "The run of " + std::to_string(netting_sets.size()) + " netting sets";
        return CoreError::evaluation(what + " ran out of memory while its netting sets were checked, counted or "
                                            "gathered; split it into smaller runs");
    }
}

namespace {

CoreError oversized_set(const std::string& name, std::uint64_t working_memory, std::uint64_t workers) {
    return CoreError::invalid_value(
        set_place(name) + " needs about " + std::to_string(working_memory >> 20) +
        " MB of working memory with " + std::to_string(workers) + (workers == 1 ? " worker" : " workers") +
        ", above the bound of " + std::to_string(xva_memory_bound >> 20) +
        " MB; split it into smaller netting sets or use a coarser frequency (a worker works on one netting set "
        "at a time, so only the largest counts)");
}

std::unique_ptr<ExposureJob> set_job(const XvaEngine& engine, const std::string& name, const NettingSet& set,
                                     PreparedSet prepared, const DiscountTermStructure<double>& domestic,
                                     std::vector<std::unique_ptr<XvaMeasure>> measures,
                                     std::uint64_t working_memory, std::shared_ptr<PairNormalTable> normals) {
    ExposureInputs inputs;
    inputs.name = name;
    inputs.measures = std::move(measures);
    inputs.normals = std::move(normals);
    std::unique_ptr<ExposureJob> job = deferred_exposure_job(
        engine, std::move(inputs),
        [set = &set, domestic = &domestic, working_memory, prepared = std::move(prepared)](
            ExposureInputs& in, const std::atomic<bool>& stop) mutable -> Result<std::uint64_t> {
            NettingSetPlan plan = CORVANE_TRY(plan_claims(std::move(prepared), *set));
            if (stop.load()) return CoreError::evaluation("XVA run cancelled");
            in.discount_factors = CORVANE_TRY(discount_factors_at(*domestic, plan.dates));
            hand_over_plan(std::move(plan), in);
            return working_memory;
        });
    // Known before it is made, so that a job that runs out of memory making its plan names it.
    job->working_memory = working_memory;
    return job;
}

std::shared_ptr<PairNormalTable> shared_normals(const XvaEngine& engine,
                                                const std::map<std::string, NettingSet>& netting_sets) {
    if (netting_sets.size() < 2) return nullptr;
    const Result<Period> step = grid_step(engine.frequency);
    if (!step.ok()) return nullptr;
    std::size_t longest = 0;
    for (const auto& [name, set] : netting_sets) longest = std::max(longest, set_grid_length(engine, set, *step));
    return std::make_shared<PairNormalTable>((engine.n_paths + 1) / 2, longest);
}

void add_set_result(XvaRunResult set_result, XvaRunResult& run, std::map<std::string, double>& sensitivities) {
    for (NettingSetExposures& exposures : set_result.exposures) run.exposures.push_back(std::move(exposures));
    for (XvaValueRow& row : set_result.values) run.values.push_back(std::move(row));
    for (auto& [label, value] : set_result.sensitivities) {
        const auto [entry, fresh] = sensitivities.try_emplace(std::move(label), value);
        if (!fresh) entry->second += value;
    }
}

}  // namespace

}  // namespace corvane
