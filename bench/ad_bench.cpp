// Cost of value plus gradient over value alone for a realistic recorded computation:
// 1,000 log-linear discount-factor look-ups on a 30-pillar curve, summed, then one
// reverse sweep to the 30 pillar discount factors.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <vector>

#include "ad/forward.hpp"
#include "math/interpolation/loglinear.hpp"

namespace {

using corvane::DualFwd;

// Plain-number inputs shared by the benchmarks. `times[i]` pairs with `factors[i]`, and both
// vectors grow together in `curve()`.
struct Curve {
    std::vector<double> times;
    std::vector<double> factors;
    std::vector<double> queries;
};

const Curve& curve() {
    // Built once, on the first call, and then shared by reference. Every benchmark fetches it
    // before its loop, so the construction is not timed.
    static const Curve c = [] {
        Curve out;
        for (int i = 0; i < 30; ++i) {
            // Evenly spaced from 0.25 at i = 0 to 30.0 at i = 29, about 1.026 apart.
            const double t = 0.25 + i * (30.0 - 0.25) / 29.0;
            out.times.push_back(t);
            // The zero rate rises from 2 % to 3.45 %, so the last factor is exp(-0.0345 * 30),
            // about 0.355.
            out.factors.push_back(std::exp(-(0.02 + 0.0005 * i) * t));
        }
        // Queries run from 0.01 to 29.98: the first eight, up to 0.22, fall before the first
        // pillar, and none passes the last.
        for (int i = 0; i < 1000; ++i) out.queries.push_back(0.01 + i * 0.03);
        return out;
    }();
    return c;
}

double value_only(const Curve& c) {
    double sum = 0.0;
    for (double q : c.queries) sum += *corvane::log_linear_interpolate(q, c.times, c.factors, true);
    return sum;
}

// Records the look-ups with the pillar factors as inputs and sweeps once.
double value_and_gradient(const Curve& c, std::vector<DualFwd>& times, std::vector<DualFwd>& factors,
                          std::vector<double>& gradient) {
    corvane::start_recording();
    // Registration follows the start of recording and is repeated on each call, because the same
    // `factors` objects serve every iteration. `times` is not registered, so no derivatives in the
    // pillar times are read.
    for (std::size_t i = 0; i < factors.size(); ++i) factors[i].register_as_variable();
    DualFwd sum(0.0);
    for (double q : c.queries) sum += *corvane::log_linear_interpolate(DualFwd(q), times, factors, true);
    corvane::stop_recording();
    (void)sum.backward();
    // Written by index without resizing: the caller must size `gradient` to at least
    // `factors.size()`.
    for (std::size_t i = 0; i < factors.size(); ++i) gradient[i] = factors[i].adjoint().value();
    return sum.v();
}

void BM_DiscountSumValue(benchmark::State& state) {
    const Curve& c = curve();
    for (auto _ : state) benchmark::DoNotOptimize(value_only(c));
}
BENCHMARK(BM_DiscountSumValue);

void BM_DiscountSumValueAndGradient(benchmark::State& state) {
    const Curve& c = curve();
    // Converted once outside the loop, so the timing covers recording and sweep but not the
    // copying from doubles.
    std::vector<DualFwd> times(c.times.begin(), c.times.end()), factors(c.factors.begin(), c.factors.end());
    std::vector<double> gradient(factors.size());
    for (auto _ : state) benchmark::DoNotOptimize(value_and_gradient(c, times, factors, gradient));
}
BENCHMARK(BM_DiscountSumValueAndGradient);

// Both measured in the same run, alternating; reports the ratio and the tape's
// bytes per recorded node.
void BM_DiscountSumGradientOverValue(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    const Curve& c = curve();
    std::vector<DualFwd> times(c.times.begin(), c.times.end()), factors(c.factors.begin(), c.factors.end());
    std::vector<double> gradient(factors.size());
    double value_seconds = 0.0, gradient_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(value_only(c));
        // `t1` closes the value interval and opens the gradient one, leaving no gap between them.
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(value_and_gradient(c, times, factors, gradient));
        const auto t2 = clock::now();
        value_seconds += std::chrono::duration<double>(t1 - t0).count();
        gradient_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const corvane::Tape& tape = corvane::this_thread_tape();
    // Each node is charged a `TapeNode` plus one double, and edges are added by their own count.
    // Entries in use are counted, not reserved capacity.
    const double bytes = static_cast<double>(tape.node_count() * (sizeof(corvane::TapeNode) + sizeof(double)) +
                                             tape.edge_count() * sizeof(corvane::TapeEdge));
    // A ratio of summed times, not a mean of ratios: value times 1 and 3 with gradient times 4 and
    // 6 give 10 / 4 = 2.5, not 3.
    state.counters["gradient_over_value"] = gradient_seconds / value_seconds;
    state.counters["bytes_per_node"] = bytes / static_cast<double>(tape.node_count());
    state.counters["nodes"] = static_cast<double>(tape.node_count());
}
BENCHMARK(BM_DiscountSumGradientOverValue);

}  // namespace
