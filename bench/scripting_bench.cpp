// Script front end: tokenizing and parsing event code of growing length. Both
// are linear in the code, so the per-byte rates stay flat across sizes; the
// Parse benchmarks include tokenizing, and their ratio to Tokenize shows what
// the parser adds.
#include <benchmark/benchmark.h>

#include <string>

#include "scripting/parsing/lexer.hpp"
#include "scripting/parsing/scripted_product.hpp"

namespace corvane {
namespace {

// A payoff-like event: look-ups, arithmetic, a condition, a loop and a payment.
std::string event_code(std::int64_t blocks) {
    std::string code;
    for (std::int64_t i = 0; i < blocks; ++i) {
        const std::string k = std::to_string(i);
        code += "# block " + k + "\n";
        code += "s" + k + " = Spot(\"EUR\", \"USD\") * DF(\"2026-06-30\", \"SOFR\");\n";
        code += "r" + k + " = RateIndex(\"SOFR\", \"2026-01-15\", \"2026-04-15\");\n";
        code += "if s" + k + " > 1.1 and r" + k + " <= 0.05 { x" + k + " = max(s" + k +
                " - 1.1, 0); } else { x" + k + " = 0; }\n";
        code += "for i in range(1, 4) { acc += fif(x" + k + " - i, 1, 0, 0.01) * ";
        code += "cvg(\"2026-01-15\", \"2026-07-15\", \"Actual360\"); }\n";
        code += "v pays x" + k + " * 1000000 on \"2026-07-15\" in \"USD\";\n";
    }
    return code;
}

void BM_Tokenize(benchmark::State& state) {
    const std::string code = event_code(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(tokenize(code));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code.size()));
}
BENCHMARK(BM_Tokenize)->RangeMultiplier(10)->Range(1, 1000);

void BM_Parse(benchmark::State& state) {
    const std::string code = event_code(state.range(0));
    for (auto _ : state) benchmark::DoNotOptimize(parse_script_code(code));
    state.SetBytesProcessed(static_cast<std::int64_t>(state.iterations() * code.size()));
}
BENCHMARK(BM_Parse)->RangeMultiplier(10)->Range(1, 1000);

}  // namespace
}  // namespace corvane
