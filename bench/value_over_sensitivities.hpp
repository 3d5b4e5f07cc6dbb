// The value alone beside the value with every sensitivity, timed in turn in each
// iteration so that both meet the same machine; the counters give each one's mean
// time in `unit` (seconds times `scale`) and "value_over_sensitivities", their ratio.
#pragma once

#include <benchmark/benchmark.h>

#include <chrono>
#include <string>

namespace corvane::bench {

template <class Value, class WithSensitivities>
void time_value_over_sensitivities(benchmark::State& state, Value&& value, WithSensitivities&& with_sensitivities,
                                   const std::string& unit, double scale) {
    using clock = std::chrono::steady_clock;
    double value_seconds = 0.0, sensitivities_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(value());
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(with_sensitivities());
        const auto t2 = clock::now();
        value_seconds += std::chrono::duration<double>(t1 - t0).count();
        sensitivities_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["value_" + unit] = scale * value_seconds / runs;
    state.counters["sensitivities_" + unit] = scale * sensitivities_seconds / runs;
    state.counters["value_over_sensitivities"] = value_seconds / sensitivities_seconds;
}

}  // namespace corvane::bench
