// Building a quote store parses every identifier once and inserts it in an
// identifier-keyed table: the cost per quote must not grow with the store. The
// fitted complexity and the per-quote time at each size show it.
#include <benchmark/benchmark.h>

#include <string>

#include "quotes/quote_store.hpp"

namespace corvane {
namespace {

QuoteStoreRecords make_records(int count) {
    QuoteStoreRecords records{Date::from_ymd(2025, 1, 15), {}};
    records.quotes.reserve(static_cast<std::size_t>(count));
    for (int i = 0; i < count; ++i) {
        const std::string days = std::to_string(i + 1) + "D";
        std::string identifier;
        switch (i % 5) {
            case 0: identifier = "OIS_USD_SOFR_" + days + "_Annual_Annual_2_2_Actual360"; break;
            case 1: identifier = "Swap_EUR_EURIBOR6m_" + days + "_Annual_Semiannual"; break;
            case 2: identifier = "FxCall_EURUSD_" + days + "_Relative_0.1"; break;
            case 3: identifier = "Swaption_USD_SOFR_1Y_" + days + "_Annual_Quarterly_Relative_-0.005_Black"; break;
            default: identifier = "FixedRateBond_USD_SOFR_" + days + "_Semiannual_0.045_AnchorYield"; break;
        }
        records.quotes.push_back({std::move(identifier), 0.01 * (i % 7), std::nullopt, std::nullopt});
    }
    return records;
}

void BM_QuoteStoreFromRecords(benchmark::State& state) {
    const int count = static_cast<int>(state.range(0));
    const QuoteStoreRecords records = make_records(count);
    for (auto _ : state) {
        Result<QuoteStore> store = QuoteStore::from_records(records);
        if (!store.ok()) state.SkipWithError(store.error().to_string().c_str());
        benchmark::DoNotOptimize(store);
    }
    state.SetComplexityN(count);
    state.counters["per_quote"] =
        benchmark::Counter(static_cast<double>(count), benchmark::Counter::kIsIterationInvariantRate |
                                                           benchmark::Counter::kInvert);
}
BENCHMARK(BM_QuoteStoreFromRecords)->RangeMultiplier(10)->Range(100, 100'000)->Complexity(benchmark::oN);

}  // namespace
}  // namespace corvane
