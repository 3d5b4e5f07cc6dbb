// The XVA exposure simulation of one netting set of four swaps (quarterly grid over
// ten years, variation margin on): paths per second with one worker and with every
// worker of the pool, and their ratio measured in one run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <string>
#include <vector>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/environment/pricing_environment.hpp"
#include "xva/netting_set_run.hpp"

namespace {

using namespace corvane;

const Date reference = Date::from_ymd(2025, 1, 15);
constexpr std::uint64_t paths = 512;

CurveHandle flat_curve(const MarketIndex& index, double rate) {
    std::vector<Date> dates{reference};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    std::vector<std::string> labels;
    for (int y = 1; y <= 12; ++y) {
        dates.push_back(reference.advance(y, TimeUnit::Years));
        factors.emplace_back(std::exp(-rate * year_fraction(DayCounter::Actual365, reference, dates.back())));
        labels.push_back(index.to_string() + "." + std::to_string(y) + "Y");
    }
    std::vector<std::vector<double>> identity(12, std::vector<double>(12, 0.0));
    for (std::size_t k = 0; k < 12; ++k) identity[k][k] = 1.0;
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365,
                                                        Interpolator::LogLinear, true)
                     .take();
    curve = std::move(curve).with_pillar_values({factors.begin() + 1, factors.end()}).take();
    curve = std::move(curve).with_pillar_labels(labels).take();
    return CurveHandle::make(std::move(curve).with_pillar_jacobian(identity));
}

std::vector<CashflowClaim> swap(const std::string& id, double notional, double rate, int years) {
    std::vector<CashflowClaim> claims;
    for (int q = 1; q <= 4 * years; ++q) {
        const Date start = reference.advance(3 * (q - 1), TimeUnit::Months);
        const Date end = reference.advance(3 * q, TimeUnit::Months);
        for (bool floating : {false, true}) {
            ClaimBuilder builder;
            builder.trade_id = id;
            builder.leg_id = floating ? 1 : 0;
            builder.payment_date = end;
            builder.currency = Currency::USD;
            builder.notional = notional;
            builder.side = floating ? Side::LongReceive : Side::PayShort;
            if (floating) {
                builder.evaluation_strategy = FloatingRate{0.0, DayCounter::Actual365};
                builder.fixing_index = MarketIndex(MarketIndex::Tag::TermSOFR3m);
                builder.fixing_date = start;
            } else {
                builder.evaluation_strategy = KnownAmount{rate * year_fraction(DayCounter::Actual365, start, end)};
            }
            builder.accrual_start = start;
            builder.accrual_end = end;
            claims.push_back(builder.build().take());
        }
    }
    return claims;
}

// One full run (engine build and netting-set run) with `workers` workers.
XvaRunResult run_once(int workers) {
    PricingEnvironment env = PricingEnvironmentBuilder::create();
    env.quotes = QuoteStore(reference);
    for (const auto& [index, rate] : {std::pair{MarketIndex(MarketIndex::Tag::SOFR), 0.03},
                                      std::pair{MarketIndex(MarketIndex::Tag::TermSOFR3m), 0.034}}) {
        env.element_maps.discount_curves.insert_or_assign(index, CurveElement{index, flat_curve(index, rate)});
    }
    XvaEngineConfig config;
    config.model_configs = {
        LgmModelConfig{MarketIndex::Tag::SOFR, 0.03,
                       ParameterSource<GaussianRateModelParameters>::fixed(GaussianRateModelParameters{0.01}),
                       std::nullopt},
        LgmModelConfig{MarketIndex::Tag::TermSOFR3m, std::nullopt, std::nullopt, MarketIndex(MarketIndex::Tag::SOFR)}};
    config.n_paths = paths;
    config.seed = 1;
    config.frequency = Frequency::Quarterly;
    XvaEngine engine = build_xva_engine(env, config).take();

    CsaTerms terms{MarketIndex::Tag::SOFR, Currency::USD};
    terms.variation_margin = true;
    terms.counterparty_threshold = 1e5;
    terms.credit_spread = 0.01;
    terms.recovery = 0.4;
    terms.funding_spread = 0.005;
    std::vector<CashflowClaim> claims;
    for (const auto& trade : {swap("A", 1e7, 0.031, 10), swap("B", -5e6, 0.028, 7), swap("C", 2e6, 0.035, 5),
                              swap("D", -3e6, 0.03, 3)}) {
        claims.insert(claims.end(), trade.begin(), trade.end());
    }
    std::map<std::string, NettingSet> sets;
    sets.emplace("client", NettingSet::with_csa_terms(std::move(claims), terms));
    tbb::task_arena arena(workers + 1);  // the caller only waits
    XvaRunResult result;
    arena.execute([&] { result = run_netting_sets(engine, sets).take(); });
    return result;
}

double seconds_of(int workers) {
    const auto start = std::chrono::steady_clock::now();
    run_once(workers);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The machine's own limit: the same amount of plain arithmetic (independent
// multiply-add chains, nothing shared, no memory traffic) on one worker and split
// over `workers`. Virtual processors that share cores with each other or with other
// tenants run slower when all are busy, and no program scales better than this.
double arithmetic_seconds(int workers) {
    constexpr long total = 1L << 26;
    const auto start = std::chrono::steady_clock::now();
    tbb::task_arena arena(workers + 1);
    arena.execute([&] {
        tbb::task_group group;
        for (int w = 0; w < workers; ++w) {
            group.run([&] {
                double chains[8] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
                for (long i = 0; i < total / workers; ++i) {
                    for (double& x : chains) x = x * 0.999999 + 1e-7;
                }
                benchmark::DoNotOptimize(chains);
            });
        }
        group.wait();
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void BM_XvaRun(benchmark::State& state) {
    const int workers = state.range(0) == 0 ? tbb::this_task_arena::max_concurrency() - 1 : 1;
    XvaRunResult result;
    for (auto _ : state) result = run_once(workers);
    state.counters["workers"] = workers;
    // The fixture's values, to hold changes of the engine against.
    std::string values;
    for (const XvaValueRow& row : result.values) {
        state.counters[row.measure] = row.value;
        values += row.measure + "=" + std::to_string(row.value) + " ";
    }
    state.SetLabel(values);
    state.counters["paths_per_second"] =
        benchmark::Counter(static_cast<double>(paths), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_XvaRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Speed-up of all workers over one, both measured here: the fastest of a few runs
// each, taken in turns, since one run lasts tens of milliseconds and a single one
// mostly measures what else the machine is doing at the time. Beside it, the speed-up
// of plain arithmetic measured in the same turns: what this machine allows.
void BM_XvaSpeedUp(benchmark::State& state) {
    const int all = tbb::this_task_arena::max_concurrency() - 1;
    double ratio = 0.0;
    double limit = 0.0;
    for (auto _ : state) {
        double one = std::numeric_limits<double>::infinity();
        double many = one;
        double plain_one = one;
        double plain_many = one;
        for (int run = 0; run < 15; ++run) {
            one = std::min(one, seconds_of(1));
            many = std::min(many, seconds_of(all));
            plain_one = std::min(plain_one, arithmetic_seconds(1));
            plain_many = std::min(plain_many, arithmetic_seconds(all));
        }
        ratio = one / many;
        limit = plain_one / plain_many;
    }
    state.counters["machine_speed_up"] = limit;
    state.counters["workers"] = all;
    state.counters["speed_up"] = ratio;
}
BENCHMARK(BM_XvaSpeedUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
