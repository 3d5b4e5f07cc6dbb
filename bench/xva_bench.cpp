// The XVA exposure simulation of one netting set of four swaps (quarterly grid over
// ten years, variation margin on): paths per second with one worker and with all
// but one of the machine's processors, their ratio measured in one run, and each
// beside a plain-double reference of the same work. Also a netting set of fifty
// 10Y swaps, a book of 100 netting sets on a monthly grid (cost per swap, date and
// path against the one-set figure, and of USD swaps alone, under a USD/EUR
// configuration and of EUR swaps), the same as ten sets of ten such swaps, and the
// fixture's figures printed in full. And what ordering a book's trades adds to its run.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <limits>
#include <string>
#include <vector>

#include <tbb/task_arena.h>

#include "xva/netting_set_run.hpp"
#include "xva/trade_order.hpp"
#include "xva_bench_fixture.hpp"
#include "xva_bench_reference.hpp"

namespace {

using namespace corvane;
using namespace corvane::xva_bench;

// Paths per second of one worker (argument 1) or of every worker (0), with the
// plain-double reference of the same work timed in the same iterations and the
// ratio of the two times.
void BM_XvaRun(benchmark::State& state) {
    const int workers = state.range(0) == 0 ? tbb::this_task_arena::max_concurrency() - 1 : 1;
    const std::vector<CashflowClaim> claims = four_swaps();
    XvaRunResult result;
    double engine = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        result = run_once(workers, claims);
        engine += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        plain += plain_seconds(claims);
    }
    state.counters["workers"] = workers;
    // The fixture's values, to hold changes of the engine against.
    std::string values;
    for (const XvaValueRow& row : result.values) {
        state.counters[row.measure] = row.value;
        values += row.measure + "=" + std::to_string(row.value) + " ";
    }
    state.SetLabel(values);
    const double runs = static_cast<double>(state.iterations());
    state.counters["paths_per_second"] = static_cast<double>(paths) * runs / engine;
    state.counters["plain_paths_per_second"] = static_cast<double>(paths) * runs / plain;
    state.counters["ratio_to_plain"] = engine / plain;
}
BENCHMARK(BM_XvaRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fifty 10Y swaps in one netting set on one worker: microseconds per path, beside
// the plain-double reference of the same work.
void BM_XvaFiftySwaps(benchmark::State& state) {
    const std::vector<CashflowClaim> claims = fifty_swaps();
    double engine = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        engine += seconds_of(1, claims);
        plain += plain_seconds(claims);
    }
    const double per_path = 1e6 / (static_cast<double>(paths) * static_cast<double>(state.iterations()));
    state.counters["us_per_path"] = engine * per_path;
    state.counters["plain_us_per_path"] = plain * per_path;
    state.counters["ratio_to_plain"] = engine / plain;
}
BENCHMARK(BM_XvaFiftySwaps)->Unit(benchmark::kMillisecond)->UseRealTime();

// A book of 100 netting sets of 1 to 20 swaps of mixed lengths on a monthly grid, on
// one worker: nanoseconds per swap, date and path, beside the same figure of the
// one-set bench (fifty 10Y swaps, quarterly) and of the plain-double reference of the
// book's work (each set valued on its own grid), all measured in the same iterations.
// Then the same book on overnight coupons, per swap, date and path: its USD swaps
// under SOFR alone (`usd`) and under the two-currency configuration (`usd_two`), the
// same swaps in EUR on ESTR under it (`eur`), and the bank's mix (70 % USD, 30 % EUR,
// a few cross-currency swaps; `mix`), each beside the USD figure. Each the fastest of
// three rounds taken in turns.
void BM_XvaBook(benchmark::State& state) {
    constexpr std::uint64_t book_paths = 64;
    const std::vector<std::vector<CashflowClaim>> sets = book(100);
    const std::vector<CashflowClaim> one_set = fifty_swaps();
    const double book_units = swap_dates(sets, 1) * static_cast<double>(book_paths);
    const double one_set_units = swap_dates({one_set}, 3) * static_cast<double>(paths);
    const std::vector<std::vector<CashflowClaim>> usd = book(100, overnight_sofr);
    const std::vector<std::vector<CashflowClaim>> eur = book(100, overnight_estr);
    const std::vector<std::vector<CashflowClaim>> mix = mixed_book(100);
    const double overnight_units = swap_dates(usd, 1) * static_cast<double>(book_paths);
    const double mix_units = swap_dates(mix, 1) * static_cast<double>(book_paths);
    const auto timed = [](const auto& run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double engine = 0.0;
    double one = 0.0;
    double plain = 0.0;
    double usd_alone = 0.0;
    double usd_two = 0.0;
    double eur_two = 0.0;
    double mix_two = 0.0;
    // Each figure the fastest of a few rounds, the books taken in turns: on a shared
    // machine a single run mostly measures what else the machine does at the time.
    constexpr int rounds = 3;
    const auto fastest = [](double& best, double seconds) { best = best == 0.0 ? seconds : std::min(best, seconds); };
    for (auto _ : state) {
        double round_engine = 0.0, round_one = 0.0, round_plain = 0.0, round_usd = 0.0, round_usd_two = 0.0,
               round_eur = 0.0, round_mix = 0.0;
        for (int round = 0; round < rounds; ++round) {
            fastest(round_engine, timed([&] { return run_sets(1, sets, Frequency::Monthly, book_paths); }));
            fastest(round_one, seconds_of(1, one_set));
            double plain_sum = 0.0;
            for (const std::vector<CashflowClaim>& claims : sets) plain_sum += plain_seconds(claims, 1, book_paths);
            fastest(round_plain, plain_sum);
            fastest(round_usd, timed([&] { return run_sets(1, usd, Frequency::Monthly, book_paths); }));
            fastest(round_usd_two, timed([&] { return run_sets(1, usd, Frequency::Monthly, book_paths, true); }));
            fastest(round_eur, timed([&] { return run_sets(1, eur, Frequency::Monthly, book_paths, true); }));
            fastest(round_mix, timed([&] { return run_sets(1, mix, Frequency::Monthly, book_paths, true); }));
        }
        engine += round_engine;
        one += round_one;
        plain += round_plain;
        usd_alone += round_usd;
        usd_two += round_usd_two;
        eur_two += round_eur;
        mix_two += round_mix;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ns_per_swap_date_path"] = 1e9 * engine / runs / book_units;
    state.counters["one_set_ns_per_swap_date_path"] = 1e9 * one / runs / one_set_units;
    state.counters["plain_ns_per_swap_date_path"] = 1e9 * plain / runs / book_units;
    state.counters["over_one_set"] = (engine / book_units) / (one / one_set_units);
    state.counters["ratio_to_plain"] = engine / plain;
    const double usd_ns = 1e9 * usd_alone / runs / overnight_units;
    state.counters["usd_ns_per_swap_date_path"] = usd_ns;
    state.counters["usd_two_ns_per_swap_date_path"] = 1e9 * usd_two / runs / overnight_units;
    state.counters["eur_ns_per_swap_date_path"] = 1e9 * eur_two / runs / overnight_units;
    state.counters["mix_ns_per_swap_date_path"] = 1e9 * mix_two / runs / mix_units;
    state.counters["usd_two_over_usd"] = usd_two / usd_alone;
    state.counters["eur_over_usd"] = eur_two / usd_alone;
    state.counters["mix_over_usd"] = (1e9 * mix_two / runs / mix_units) / usd_ns;
}
BENCHMARK(BM_XvaBook)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same swaps as the one-set bench, in ten netting sets of ten on one worker: the
// cost per swap, date and path beside the one-set figure, both measured in the same
// iterations. Like for like, the ratio is what the number of sets adds.
void BM_XvaTenSets(benchmark::State& state) {
    std::vector<std::vector<CashflowClaim>> sets;
    for (int k = 0; k < 10; ++k) {
        std::vector<CashflowClaim> claims;
        for (int s = 0; s < 10; ++s) {
            const int n = 10 * k + s;
            const double notional = (n % 2 == 0 ? 1.0 : -1.0) * (1e6 + 1e5 * (n % 50));
            std::string id = "S";
            id += std::to_string(n);
            const auto trade = swap(id, notional, 0.025 + 0.0003 * (n % 50), 10);
            claims.insert(claims.end(), trade.begin(), trade.end());
        }
        sets.push_back(std::move(claims));
    }
    const std::vector<CashflowClaim> one_set = fifty_swaps();
    const double ten_units = swap_dates(sets, 3) * static_cast<double>(paths);
    const double one_units = swap_dates({one_set}, 3) * static_cast<double>(paths);
    double ten = 0.0;
    double one = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run_sets(1, sets));
        ten += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        one += seconds_of(1, one_set);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ns_per_swap_date_path"] = 1e9 * ten / runs / ten_units;
    state.counters["one_set_ns_per_swap_date_path"] = 1e9 * one / runs / one_units;
    state.counters["over_one_set"] = (ten / ten_units) / (one / one_units);
}
BENCHMARK(BM_XvaTenSets)->Unit(benchmark::kMillisecond)->UseRealTime();

// What joining each netting set's trades in their own order adds to a run: the mixed
// book's 100 sets, each given as its trades' claim lists in reverse order, put in
// order, beside the run of the same book on one worker (64 paths, monthly: a short
// run, so an upper bound of the share). Each the fastest of three rounds.
void BM_XvaTradeOrder(benchmark::State& state) {
    constexpr std::uint64_t book_paths = 64;
    const std::vector<std::vector<CashflowClaim>> sets = mixed_book(100);
    std::vector<std::vector<std::vector<CashflowClaim>>> given;
    for (const std::vector<CashflowClaim>& claims : sets) {
        std::vector<std::vector<CashflowClaim>> trades;
        for (const CashflowClaim& claim : claims) {
            if (trades.empty() || trades.back().front().trade_id != claim.trade_id) trades.emplace_back();
            trades.back().push_back(claim);
        }
        std::reverse(trades.begin(), trades.end());
        given.push_back(std::move(trades));
    }
    const auto timed = [](const auto& work) {
        const auto start = std::chrono::steady_clock::now();
        work();
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double ordering = 0.0;
    double run = 0.0;
    for (auto _ : state) {
        double round_ordering = std::numeric_limits<double>::infinity();
        double round_run = round_ordering;
        for (int round = 0; round < 3; ++round) {
            std::vector<std::vector<std::vector<CashflowClaim>>> trades = given;
            round_ordering = std::min(round_ordering, timed([&] {
                for (std::vector<std::vector<CashflowClaim>>& set : trades) order_trades(set);
                benchmark::DoNotOptimize(trades);
            }));
            round_run = std::min(round_run, timed([&] {
                benchmark::DoNotOptimize(run_sets(1, sets, Frequency::Monthly, book_paths, true));
            }));
        }
        ordering += round_ordering;
        run += round_run;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["order_ms"] = 1e3 * ordering / runs;
    state.counters["run_ms"] = 1e3 * run / runs;
    state.counters["order_share_of_run"] = ordering / run;
}
BENCHMARK(BM_XvaTradeOrder)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every figure of the fixture, values and sensitivities, printed in full once: a
// change of the engine is held against them.
void BM_XvaFigures(benchmark::State& state) {
    XvaRunResult result;
    for (auto _ : state) result = run_once(1);
    for (const XvaValueRow& row : result.values) {
        std::printf("figure %s.%s %.17g\n", row.netting_set.c_str(), row.measure.c_str(), row.value);
    }
    for (const auto& [label, value] : result.sensitivities) std::printf("figure %s %.17g\n", label.c_str(), value);
}
BENCHMARK(BM_XvaFigures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Speed-up of all workers over one, both measured here: the fastest of a few runs
// each, taken in turns, since one run lasts tens of milliseconds and a single one
// mostly measures what else the machine is doing at the time. Beside it, the speed-up
// of plain arithmetic measured in the same turns: what this machine allows. Starting
// and waking the workers costs a parallel run a fixed time, which weighs on a short
// one: the arithmetic is timed at two sizes, its own (about five times the engine's
// work) and the engine's (one worker taking as long as the engine's one-worker run).
// And the throughput of the plain-double reference, one copy per worker against one
// copy alone: the machine's own for work like the engine's. Then a book's speed-up,
// where each set's set-up weighs: 60 sets of SOFR swaps on 1,000 paths, monthly, the
// better of two runs on one worker and on all, beside the machine's.
void BM_XvaSpeedUp(benchmark::State& state) {
    const int all = tbb::this_task_arena::max_concurrency() - 1;
    const std::vector<CashflowClaim> claims = four_swaps();
    double ratio = 0.0;
    double limit = 0.0;
    double same_size_limit = 0.0;
    double plain_throughput = 0.0;
    const std::vector<std::vector<CashflowClaim>> sofr_book = book(60, overnight_sofr);
    double book_ratio = 0.0;
    const auto timed = [](const auto& run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        // The arithmetic of the engine's size: as many steps as one worker takes in
        // the engine's one-worker time, from a first run of each.
        const long same_size = std::max(
            1L, static_cast<long>(static_cast<double>(1L << 26) * seconds_of(1, claims) / arithmetic_seconds(1)));
        double one = std::numeric_limits<double>::infinity();
        double many = one;
        double plain_one = one;
        double plain_many = one;
        double small_one = one;
        double small_many = one;
        double copy_one = one;
        double copies = one;
        for (int run = 0; run < 15; ++run) {
            one = std::min(one, seconds_of(1, claims));
            many = std::min(many, seconds_of(all, claims));
            plain_one = std::min(plain_one, arithmetic_seconds(1));
            plain_many = std::min(plain_many, arithmetic_seconds(all));
            small_one = std::min(small_one, arithmetic_seconds(1, same_size));
            small_many = std::min(small_many, arithmetic_seconds(all, same_size));
            copy_one = std::min(copy_one, plain_seconds(claims));
            copies = std::min(copies, plain_copies_seconds(all, claims));
        }
        plain_throughput = static_cast<double>(all) * copy_one / copies;
        ratio = one / many;
        limit = plain_one / plain_many;
        same_size_limit = small_one / small_many;
        double book_one = std::numeric_limits<double>::infinity();
        double book_many = book_one;
        for (int run = 0; run < 2; ++run) {
            book_one = std::min(book_one, timed([&] { return run_sets(1, sofr_book, Frequency::Monthly, 1000); }));
            book_many = std::min(book_many, timed([&] { return run_sets(all, sofr_book, Frequency::Monthly, 1000); }));
        }
        book_ratio = book_one / book_many;
    }
    state.counters["book_speed_up"] = book_ratio;
    state.counters["book_of_machine"] = book_ratio / limit;
    state.counters["machine_speed_up"] = limit;
    state.counters["machine_speed_up_same_size"] = same_size_limit;
    state.counters["workers"] = all;
    state.counters["speed_up"] = ratio;
    // The share of the machine's own speed-up the engine reaches, at both sizes.
    state.counters["of_machine"] = ratio / limit;
    state.counters["of_machine_same_size"] = ratio / same_size_limit;
    state.counters["plain_speed_up"] = plain_throughput;
    state.counters["of_plain"] = ratio / plain_throughput;
}
BENCHMARK(BM_XvaSpeedUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
