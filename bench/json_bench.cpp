// Reading a quote store of 10,000 quotes from JSON: straight off the text (one
// pass, no tree) against parsing a JSON value first and reading the records from
// it, and writing the store back as compact JSON. The ratio benchmark times both
// reading paths on the same document inside one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

#include "foundation/json/json_value.hpp"
#include "records/descriptions/market_data.hpp"
#include "records/documents.hpp"
#include "records/write.hpp"

namespace corvane::records {
namespace {

constexpr int quote_count = 10'000;

// Alternates two record shapes, objects with named fields for even i and positional arrays for odd
// i, so that a reader has to handle both throughout the document.
std::string quote_store_document() {
    std::string text = "{\"reference_date\": \"2025-11-11\", \"quotes\": [\n";
    for (int i = 0; i < quote_count; ++i) {
        if (i > 0) text += ",\n";
        // Counting from 1D to 10000D makes each identifier distinct, so no two records share a
        // key.
        const std::string identifier = "OIS_USD_SOFR_" + std::to_string(i + 1) + "D";
        if (i % 2 == 0) {
            // The four digits follow "0.0", so i = 2 gives 0.03902 and the mids stay between
            // 0.03900 and 0.03996. A number with more or fewer digits here would change the scale
            // of the rate.
            text += "  {\"identifier\": \"" + identifier + "\", \"mid\": 0.0" + std::to_string(3900 + i % 97) +
                    ", \"bid\": 0.0389, \"ask\": 0.0391}";
        } else {
            // The null and the exponent form bring a missing value and a second number syntax into
            // the parse.
            text += "  [\"" + identifier + "\", 0.0392, null, 3.9e-2]";
        }
    }
    return text + "\n]}\n";
}

// The text is built on the first call and kept for the rest of the run, so all the benchmarks read
// the same bytes.
const std::string& document() {
    static const std::string text = quote_store_document();
    return text;
}

void BM_QuoteStoreFromJsonText(benchmark::State& state) {
    for (auto _ : state) {
        auto records = parse_quote_store_records_json_document(document());
        if (!records.ok()) state.SkipWithError(records.error().to_string().c_str());
        benchmark::DoNotOptimize(records);
    }
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_QuoteStoreFromJsonText)->Unit(benchmark::kMillisecond);

// The value tree lives inside the loop body, so freeing it is part of the measured time, as is
// freeing the records.
void BM_QuoteStoreThroughJsonValue(benchmark::State& state) {
    for (auto _ : state) {
        auto value = json::parse_json_value_json_document(document());
        auto records = read_from_json_value<QuoteStoreRecords>(*value);
        if (!records.ok()) state.SkipWithError(records.error().to_string().c_str());
        benchmark::DoNotOptimize(records);
    }
    // Counts the same document size per iteration as the text benchmark, which makes the two
    // throughput figures comparable.
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * document().size()));
}
BENCHMARK(BM_QuoteStoreThroughJsonValue)->Unit(benchmark::kMillisecond);

void BM_QuoteStoreToJson(benchmark::State& state) {
    // Parsed once before the loop, so only the writing is timed.
    const QuoteStoreRecords records = *parse_quote_store_records_json_document(document());
    for (auto _ : state) {
        auto text = to_json_text(records);
        benchmark::DoNotOptimize(text);
    }
}
BENCHMARK(BM_QuoteStoreToJson)->Unit(benchmark::kMillisecond);

// value path time / text path time, both measured in every iteration.
void BM_ValuePathOverTextPath(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    double text_seconds = 0.0;
    double value_seconds = 0.0;
    for (auto _ : state) {
        // The text path runs from t0 to t1, and the value path, tree parse plus record read, from
        // t1 to t2. The results are destroyed at the end of the iteration, after t2, so freeing
        // them counts for neither side.
        const auto t0 = clock::now();
        auto from_text = parse_quote_store_records_json_document(document());
        const auto t1 = clock::now();
        auto value = json::parse_json_value_json_document(document());
        auto from_value = read_from_json_value<QuoteStoreRecords>(*value);
        const auto t2 = clock::now();
        benchmark::DoNotOptimize(from_text);
        benchmark::DoNotOptimize(from_value);
        text_seconds += std::chrono::duration<double>(t1 - t0).count();
        value_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // A ratio of summed times, not a mean of ratios: value times of 30 and 50 ms against text
    // times of 10 and 10 ms give 80 / 20 = 4. Above 1, the detour through the tree is slower.
    state.counters["value_over_text"] = value_seconds / text_seconds;
}
BENCHMARK(BM_ValuePathOverTextPath)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane::records
