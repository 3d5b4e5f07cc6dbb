// A run's workers: the same bits for any worker count, monitors that stop a run or
// count its work, runs at once, and the team that runs the jobs of the sets.
#include <algorithm>
#include <atomic>
#include <cstdlib>
#include <map>
#include <memory>
#include <string>
#include <thread>
#include <utility>
#include <vector>

#include <gtest/gtest.h>
#include <tbb/task_arena.h>

#include "netting_set_run_fixture.hpp"

namespace corvane {
namespace {

using namespace run_test;

TEST(NettingSetRun, SameBitsForAnyWorkerCount) {
    Case c;
    c.n_paths = 299;  // 30 chunks of 10 paths, the last one odd; a worker runs several
    c.terms.variation_margin = true;
    c.terms.counterparty_threshold = 1e4;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        sets.emplace("B", NettingSet::with_csa_terms(xva_test::payer_swap("S1", 1e6, 0.03, 5, term), terms));
        sets.emplace("AB", NettingSet::with_csa_terms(xva_test::payer_swap("S2", -2e6, 0.02, 3, term), terms));
        return sets;
    };
    const XvaRunResult one = c.run(1).take();
    ASSERT_EQ(one.exposures.size(), 2u);
    EXPECT_EQ(one.exposures[0].name, "AB");
    ASSERT_EQ(one.values.size(), 4u);
    const char* order[][2] = {{"AB", "CVA"}, {"AB", "FVA"}, {"B", "CVA"}, {"B", "FVA"}};
    for (std::size_t k = 0; k < 4; ++k) {
        EXPECT_EQ(one.values[k].netting_set, order[k][0]);
        EXPECT_EQ(one.values[k].measure, order[k][1]);
    }
    for (const int workers : {3, 4, 7, 4}) {
        const XvaRunResult many = c.run(workers).take();
        for (std::size_t i = 0; i < 2; ++i) {
            EXPECT_EQ(one.exposures[i].sums.positive, many.exposures[i].sums.positive);
            EXPECT_EQ(one.exposures[i].sums.total, many.exposures[i].sums.total);
        }
        ASSERT_EQ(one.values.size(), many.values.size());
        for (std::size_t k = 0; k < one.values.size(); ++k) EXPECT_EQ(one.values[k].value, many.values[k].value);
        EXPECT_EQ(one.sensitivities, many.sensitivities) << workers;
    }
}

TEST(NettingSetRun, AMonitorStopsTheRunOrSeesAllTheWorkDone) {
    // Enough paths that the run lasts well past the listener's second call.
    Case c;
    c.n_paths = 400000;
    int asked = 0;
    RunMonitor stopping([&asked](std::uint64_t, std::uint64_t) { return ++asked >= 2; });
    const Result<XvaRunResult> stopped = c.run(2, &stopping);
    ASSERT_FALSE(stopped.ok());
    EXPECT_EQ(stopped.error().to_string(), "Evaluation error: XVA run cancelled");
    EXPECT_EQ(asked, 2);
    // A monitor that never says stop leaves the result as without one and counts
    // every netting set done.
    c.n_paths = 64;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        for (const char* name : {"clientA", "clientB", "clientC"})
            sets.emplace(name, NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, 5, term), terms));
        return sets;
    };
    // The work of three like sets, each counted by its set-up and what its paths
    // answer, whatever the number of workers that set it up.
    for (const std::uint64_t workers : {1, 2, 3, 8}) {
        RunMonitor counting([](std::uint64_t, std::uint64_t) { return false; });
        EXPECT_EQ(c.run(workers, &counting).take().values[0].value, c.run(2).take().values[0].value);
        EXPECT_EQ(counting.done(), counting.total()) << workers;
        EXPECT_EQ(counting.total() % 3, 0u);
        EXPECT_GT(counting.total(), 3u);
    }
}

// Runs at once, each on a thread of its own or one started from another's monitor
// while that one's workers wait for work, each give the figures of a run alone: a
// run has workers of its own and never waits for another run's.
TEST(NettingSetRun, RunsAtOnceGiveTheFiguresOfEachAlone) {
    Case c;
    c.n_paths = 2000;
    c.sets = [](const CsaTerms& terms) {
        std::map<std::string, NettingSet> sets;
        for (const char* name : {"clientA", "clientB"})
            sets.emplace(name, NettingSet::with_csa_terms(xva_test::payer_swap(name, 1e6, 0.03, 5, term), terms));
        return sets;
    };
    for (const int workers : {1, 2}) {
        const XvaRunResult alone = c.run(workers).take();
        const auto same = [&alone](const Result<XvaRunResult>& run) {
            return run.ok() && run->values.size() == alone.values.size() &&
                   std::equal(alone.values.begin(), alone.values.end(), run->values.begin(),
                              [](const XvaValueRow& a, const XvaValueRow& b) { return a.value == b.value; }) &&
                   run->sensitivities == alone.sensitivities;
        };
        setenv(xva_workers_variable, std::to_string(workers).c_str(), 1);
        std::vector<Result<XvaRunResult>> beside(3, CoreError::unexpected("not run"));
        std::vector<std::thread> threads;
        for (Result<XvaRunResult>& result : beside) threads.emplace_back([&c, &result] { result = c.run_as_set(); });
        for (std::thread& thread : threads) thread.join();
        for (const Result<XvaRunResult>& result : beside) EXPECT_TRUE(same(result)) << workers;

        // The outer run lasts well past its monitor's first call, which runs the other
        // run and then stops it.
        Case longer = c;
        longer.n_paths = 400000;
        Result<XvaRunResult> nested = CoreError::unexpected("not run");
        RunMonitor outer([&](std::uint64_t, std::uint64_t) {
            nested = c.run_as_set();
            return true;
        });
        const Result<XvaRunResult> stopped = longer.run_as_set(&outer);
        ASSERT_FALSE(stopped.ok());
        EXPECT_EQ(stopped.error().to_string(), "Evaluation error: XVA run cancelled");
        EXPECT_TRUE(same(nested)) << workers;
        unsetenv(xva_workers_variable);
    }
}

// A chunk's error is the job's result, in an arena of the calling thread too; a run
// without netting sets gives empty lists.
TEST(ExposureEvaluation, AChunkErrorIsTheResult) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 10, 1, Frequency::Annual}).take();
    ExposureInputs inputs;
    inputs.name = "a";
    inputs.dates = {reference(), reference().advance(1, TimeUnit::Years)};
    inputs.claims = xva_test::payer_swap("unindexed", 1.0, 0.03, 2);
    inputs.discount_factors.assign(inputs.dates.size(), 1.0);
    tbb::task_arena arena(5);
    Result<XvaRunResult> result = CoreError::unexpected("not run");
    arena.execute([&] {
        ExposureTeam team(engine, 4);
        team.submit(make_exposure_job(std::move(inputs), engine, 0).take());
        team.close();
        result = team.take();
    });
    ASSERT_FALSE(result.ok());
    EXPECT_EQ(result.error().to_string(), "Evaluation error: contingent claim 'unindexed' has not been indexed");

    std::map<std::string, NettingSet> none;
    const XvaRunResult empty = run_netting_sets(engine, none).take();
    EXPECT_TRUE(empty.exposures.empty() && empty.values.empty() && empty.sensitivities.empty());
}

// A team runs the jobs handed to it in order, each as the run gives it: a job's
// error is its own and leaves the jobs before it whole. While paths are held the
// workers run none, and a team that ends then leaves its jobs unrun.
TEST(ExposureEvaluation, ATeamRunsItsJobsInOrder) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 40, 1, Frequency::Annual}).take();
    const auto sets_of = [] {
        std::map<std::string, NettingSet> sets;
        sets.emplace("a", NettingSet::with_csa_terms(xva_test::payer_swap("S", 1e6, 0.03, 2), xva_test::plain_terms()));
        return sets;
    };
    std::map<std::string, NettingSet> run_sets = sets_of();
    const XvaRunResult alone = run_netting_sets(engine, run_sets).take();
    ASSERT_EQ(alone.exposures.size(), 1u);
    std::map<std::string, NettingSet> sets = sets_of();
    NettingSet& set = sets.at("a");
    const DiscountTermStructure<double> domestic = engine.curve_snapshots.at(sofr).term_structure().take();
    std::vector<double> factors;
    for (const Date date : alone.exposures[0].dates) factors.push_back(domestic.discount_factor(date).take());
    const auto unindexed = [&] {
        ExposureInputs inputs;
        inputs.name = "a";
        inputs.dates = alone.exposures[0].dates;
        inputs.claims = xva_test::payer_swap("U", 1.0, 0.03, 2);
        inputs.discount_factors = factors;
        return make_exposure_job(std::move(inputs), engine, 0).take();
    };

    RunMonitor monitor;
    monitor.start(3);
    {
        ExposureTeam team(engine, 3, &monitor);
        team.hold_paths();
        team.submit(planned_job(engine, "a", set, factors));
        team.submit(unindexed());
        team.submit(planned_job(engine, "a", set, factors));
        team.close();
        EXPECT_EQ(monitor.done(), 0u);
        team.release_paths();
        const XvaRunResult first = team.take().take();
        ASSERT_EQ(first.exposures.size(), 1u);
        EXPECT_EQ(first.exposures[0].sums.total, alone.exposures[0].sums.total);
        const Result<XvaRunResult> second = team.take();
        ASSERT_FALSE(second.ok());
        EXPECT_EQ(second.error().to_string(), "Evaluation error: contingent claim 'U' has not been indexed");
        EXPECT_EQ(team.take().take().exposures[0].sums.total, alone.exposures[0].sums.total);
    }

    RunMonitor held;
    held.start(1);
    {
        ExposureTeam team(engine, 3, &held);
        team.hold_paths();
        team.submit(planned_job(engine, "a", set, factors));
    }
    EXPECT_EQ(held.done(), 0u);
}

// With one worker a job is done, set-up and paths, before the next one is made: the
// work counted when the second is made is the first's in all, its making and its
// preparation included, and every job's work is counted at the end.
TEST(ExposureEvaluation, ATeamCountsASetUpAsWork) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 40, 1, Frequency::Annual}).take();
    NettingSet set = NettingSet::with_csa_terms(xva_test::payer_swap("S", 1e6, 0.03, 2), xva_test::plain_terms());
    RunMonitor monitor;
    monitor.start(0);
    std::vector<std::uint64_t> done_when_made;
    const JobWork work{3, 5, 7};
    const auto job = [&] {
        ExposureInputs inputs;
        inputs.name = "a";
        std::unique_ptr<ExposureJob> deferred = deferred_exposure_job(
            engine, std::move(inputs), [&](ExposureInputs& in, const std::atomic<bool>&) -> Result<std::uint64_t> {
                done_when_made.push_back(monitor.done());
                NettingSetPlan plan = CORVANE_TRY(plan_netting_set(engine, set, 1));
                in.discount_factors.assign(plan.dates.size(), 1.0);
                in.claims = set.claims;
                const std::uint64_t working_memory = plan.working_memory;
                hand_over_plan(std::move(plan), in);
                return working_memory;
            });
        deferred->work = work;
        return deferred;
    };
    ExposureTeam team(engine, 1, &monitor);
    team.submit(job());
    team.submit(job());
    team.close();
    ASSERT_TRUE(team.take().ok());
    ASSERT_TRUE(team.take().ok());
    EXPECT_EQ(done_when_made, (std::vector<std::uint64_t>{0, work.total(1)}));
    EXPECT_EQ(monitor.done(), 2 * work.total(1));
}

// A preparation tells how far it is date by date as it walks the claims, so that a
// long one moves the count while it runs, in small steps, up to the whole at its
// end. One that takes the plain part another worker left passes those walks whole.
TEST(ExposureEvaluation, APreparationTellsItsProgressAsItGoes) {
    PricingEnvironment env = xva_test::environment({CurveSpec{sofr}});
    const XvaEngine engine =
        build_xva_engine(env, XvaEngineConfig{{fixed_model(sofr, 0.03, 0.01)}, {}, 8, 1, Frequency::Monthly}).take();
    std::vector<CashflowClaim> claims;
    for (int k = 0; k < 8; ++k) {
        const std::vector<CashflowClaim> swap = xva_test::payer_swap("S" + std::to_string(k), 1e6, 0.03, 10);
        claims.insert(claims.end(), swap.begin(), swap.end());
    }
    NettingSet set = NettingSet::with_csa_terms(std::move(claims), xva_test::plain_terms());
    const std::unique_ptr<ExposureJob> job = planned_job(engine, "a", set);
    const std::size_t dates = job->context.dates.size();
    SharedPreparation shared;
    const auto told_by = [&](ChunkSimulation& simulation) {
        std::vector<std::pair<std::uint64_t, std::uint64_t>> told;
        const Result<void> prepared = simulation.prepare(
            job->context, job->inputs.integrated_rates, &shared,
            [&](std::uint64_t done, std::uint64_t all) { told.emplace_back(done, all); });
        EXPECT_TRUE(prepared.ok());
        return told;
    };
    const auto walked = [](const std::vector<std::pair<std::uint64_t, std::uint64_t>>& told) {
        std::vector<std::uint64_t> done;
        for (const auto& [d, all] : told) done.push_back(d);
        return done;
    };

    const std::unique_ptr<ChunkSimulation> first = ChunkSimulation::create(engine).take();
    const std::vector<std::pair<std::uint64_t, std::uint64_t>> told = told_by(*first);
    ASSERT_GE(told.size(), 2 * dates);
    const std::uint64_t all = told.back().second;
    const std::vector<std::uint64_t> done = walked(told);
    EXPECT_TRUE(std::is_sorted(done.begin(), done.end()));
    EXPECT_EQ(done.back(), all);
    std::uint64_t largest_step = done.front();
    for (std::size_t k = 1; k < done.size(); ++k) largest_step = std::max(largest_step, done[k] - done[k - 1]);
    EXPECT_LE(20 * largest_step, all);
    // The claims alive thin out with the dates: the first half of a walk's dates
    // carries more than half of its weight.
    EXPECT_GT(done[dates / 2 - 1], all / 4);
    for (const auto& entry : told) EXPECT_EQ(entry.second, all);

    const std::unique_ptr<ChunkSimulation> second = ChunkSimulation::create(engine).take();
    EXPECT_EQ(walked(told_by(*second)), (std::vector<std::uint64_t>{all / 2, all}));
}

}  // namespace
}  // namespace corvane
