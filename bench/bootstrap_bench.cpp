// Time per bootstrap: the 18-quote SOFR discount curve with its quote Jacobian,
// and the chain of that curve and a TermSOFR3m projection curve on top of it
// (which adds the cross-curve block of the quote Jacobian).
#include <benchmark/benchmark.h>

#include "../tests/native/rates/bootstrap_test_instruments.hpp"

namespace corvane {
namespace {

const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex term(MarketIndex::Tag::TermSOFR3m);

void BM_SofrCurveWithQuoteJacobian(benchmark::State& state) {
    const IndexMap<BootstrappedCurve> none;
    const auto items = testing::sofr_instruments();
    const auto pillars = testing::pillar_dates(items);
    const testing::TestTargets targets(items);
    const auto problem = testing::make_problem(sofr, targets, pillars, none);
    start_recording();
    for (auto _ : state) {
        clear_tape();
        auto curve = MultiCurveBootstrapper::solve_problem(problem);
        benchmark::DoNotOptimize(curve);
    }
    stop_recording();
}
BENCHMARK(BM_SofrCurveWithQuoteJacobian)->Unit(benchmark::kMicrosecond);

void BM_SofrAndTermSofrChain(benchmark::State& state) {
    const IndexMap<BootstrappedCurve> none;
    const auto items = testing::sofr_instruments();
    const auto term_items = testing::term_sofr_instruments();
    const testing::TestTargets targets(items), term_targets(term_items);
    start_recording();
    for (auto _ : state) {
        clear_tape();
        IndexMap<BootstrappedCurve> built;
        built.insert_or_assign(
            sofr, *MultiCurveBootstrapper::solve_problem(
                      testing::make_problem(sofr, targets, testing::pillar_dates(items), none)));
        auto projection = MultiCurveBootstrapper::solve_problem(
            testing::make_problem(term, term_targets, testing::pillar_dates(term_items), built));
        benchmark::DoNotOptimize(projection);
    }
    stop_recording();
}
BENCHMARK(BM_SofrAndTermSofrChain)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane
