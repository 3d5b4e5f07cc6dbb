// Path evolution of the LGM market model: a domestic and a foreign curve with one
// FX state over 24 monthly dates, a discount and an FX request per date. Paths per
// second on values alone, with the tape recording plus one reverse sweep of the
// path's discounted sum, and the ratio of the two measured in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <vector>

#include "ad/forward.hpp"
#include "models/lgm/lgm_market_model.hpp"

namespace {

using namespace corvane;

const Date reference = Date::from_ymd(2025, 1, 2);

// DF(t) = exp(-rate t) on active numbers.
class FlatCurve final : public YieldTermStructure<DualFwd> {
public:
    // The rate comes in as a plain double, unlike the parameters in rate_model and make_model,
    // which are created with DualFwd::variable.
    explicit FlatCurve(double rate) : rate_(rate) {}
    Date reference_date() const override { return reference; }
    Result<DualFwd> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(DayCounter::Actual365, reference, date));
    }
    Result<DualFwd> forward_rate(Date, Date, const RateDefinition&) const override { return DualFwd(rate_); }
    // The curve is defined by one rate and has no nodes to report.
    std::vector<std::pair<Date, DualFwd>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<DualFwd> discount_factor_from_time(double t) const override {
        return exp(-(rate_ * DualFwd(t)));
    }
    Result<DualFwd> forward_rate_from_time(double t1, double t2) const override {
        // Equal or nearly equal times would divide by zero or lose all precision below. Widening
        // the interval to 1e-6 years gives a value very close to the instantaneous rate.
        if (std::abs(t2 - t1) < 1e-10) t2 = t1 + 1e-6;
        // Simple rate over the interval, from DF(t1) / DF(t2) = exp(rate * (t2 - t1)). With a rate
        // of 0.03 over half a year it is (exp(0.015) - 1) / 0.5, about 0.03023.
        return (exp(rate_ * DualFwd(t2 - t1)) - 1.0) / (t2 - t1);
    }

private:
    DualFwd rate_;
};

// Each call creates three variables of its own: the first argument and two sigma nodes, for
// example 0.01 at time 0 and 0.011 at time 1. The call must come after recording is switched on if
// gradients are wanted.
LgmRateModel<DualFwd> rate_model(double rate, double sigma) {
    return *LgmRateModel<DualFwd>::create(DualFwd::variable(0.03), std::make_shared<FlatCurve>(rate),
                                          {{0.0, DualFwd::variable(sigma)}, {1.0, DualFwd::variable(sigma * 1.1)}});
}

std::unique_ptr<LgmMarketModel> make_model() {
    LgmModelDescription description(Currency::USD, MarketIndex::Tag::SOFR, reference, DayCounter::Actual365);
    description.add_rate_model(MarketIndex::Tag::SOFR, rate_model(0.03, 0.01));
    description.add_rate_model(MarketIndex::Tag::ESTR, rate_model(0.02, 0.008));
    description.add_fx_model(Currency::EUR, LgmFxModel{MarketIndex::Tag::SOFR, MarketIndex::Tag::ESTR,
                                                       DualFwd::variable(0.1), DualFwd::variable(1.1),
                                                       DualFwd::variable(0.2)});
    auto m = std::make_unique<LgmMarketModel>(std::move(description));
    std::vector<Date> dates;
    std::vector<MarketModelRequest> requests;
    for (int i = 1; i <= 24; ++i) {
        // Each date is counted from the reference, not from the previous date, so month-end
        // adjustments could not build up from step to step if the reference were moved.
        const Date d = reference.advance(i, TimeUnit::Months);
        dates.push_back(d);
        MarketModelRequest r;
        // The discount maturity always lies 12 months after the simulation date, so the last
        // request, at month 24, reaches to month 36.
        r.discount = DiscountRequest{MarketIndex::Tag::SOFR, reference.advance(i + 12, TimeUnit::Months)};
        r.fx_currency = Currency::EUR;
        requests.push_back(r);
    }
    m->set_simulation_dates(dates);
    // One request per simulation date: request i belongs to date i, so these vectors must stay
    // equal in length and order.
    std::vector<Date> request_dates = dates;
    m->set_requests(requests);
    m->set_request_dates(request_dates);
    // What every path's FX steps share, planned once as the exposure simulation does.
    Result<LgmStepPlan> steps = m->plan_integrated_rates();
    if (!steps.ok()) std::abort();  // flat curves never fail
    // The plans are handed over at construction, so the configured model is moved into a new one
    // together with them. The plan has to be computed before this move, while m still holds its
    // dates and requests.
    return std::make_unique<LgmMarketModel>(std::move(*m), LgmModelPlans{std::nullopt, std::move(steps).take()});
}

// Adds discount * FX / numeraire over all dates of the path. Each response must carry both the
// discount and the FX state, which is why make_model requests the two together. The sum stays an
// active number so that gradient_path can sweep back from it.
DualFwd discounted_sum(const PathResponses& path) {
    DualFwd sum(0.0);
    for (const auto& date : path) {
        for (const MarketModelResponse& r : date) sum = sum + *r.discount * *r.fx_state / *r.numeraire;
    }
    return sum;
}

double value_path(const LgmMarketModel& m, std::uint64_t p) {
    return discounted_sum(*m.simulate_path(p)).v();
}

double gradient_path(const LgmMarketModel& m, std::uint64_t p) {
    // Drops what the previous path recorded and keeps the part before the mark, which holds the
    // model's variables. Without it the tape would grow with each path. The caller must have set
    // the mark after building the model.
    truncate_tape_to_mark();
    const DualFwd sum = discounted_sum(*m.simulate_path(p));
    (void)sum.backward();
    return sum.v();
}

void BM_LgmPathValue(benchmark::State& state) {
    // Comes before make_model so that neither the model nor the paths are recorded.
    stop_recording();
    const auto m = make_model();
    std::uint64_t p = 0;
    for (auto _ : state) benchmark::DoNotOptimize(value_path(*m, p++));
    state.counters["paths_per_second"] = benchmark::Counter(static_cast<double>(p), benchmark::Counter::kIsRate);
}
BENCHMARK(BM_LgmPathValue);

void BM_LgmPathValueAndGradient(benchmark::State& state) {
    // Recording must be on before the model is built, so that its variables are on the tape. The
    // mark follows the build, so truncation between paths leaves them in place.
    start_recording();
    const auto m = make_model();
    set_tape_mark();
    std::uint64_t p = 0;
    for (auto _ : state) benchmark::DoNotOptimize(gradient_path(*m, p++));
    state.counters["paths_per_second"] = benchmark::Counter(static_cast<double>(p), benchmark::Counter::kIsRate);
    // The recording state and the tape outlive this function, so both are reset for whatever runs
    // next.
    stop_recording();
    clear_tape();
}
BENCHMARK(BM_LgmPathValueAndGradient);

// Both in one run, alternating: each side builds its model (on a fresh tape for
// the gradient side) and simulates 16 paths.
void BM_LgmPathGradientOverValue(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    constexpr std::uint64_t paths = 16;
    double value_seconds = 0.0, gradient_seconds = 0.0;
    std::uint64_t p = 0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        // Needed on each pass, since the gradient side of the previous iteration leaves recording
        // on.
        stop_recording();
        {
            const auto m = make_model();
            // Both sides simulate the same path numbers, p to p + 15, and p moves on only after
            // both are done, so the ratio compares equal work.
            for (std::uint64_t k = 0; k < paths; ++k) benchmark::DoNotOptimize(value_path(*m, p + k));
        }
        const auto t1 = clock::now();
        start_recording();
        {
            // The inner scope destroys the model before the clock is read, so building and tearing
            // it down count on this side just as on the value side.
            const auto m = make_model();
            set_tape_mark();
            for (std::uint64_t k = 0; k < paths; ++k) benchmark::DoNotOptimize(gradient_path(*m, p + k));
        }
        const auto t2 = clock::now();
        value_seconds += std::chrono::duration<double>(t1 - t0).count();
        gradient_seconds += std::chrono::duration<double>(t2 - t1).count();
        p += paths;
    }
    stop_recording();
    clear_tape();
    state.counters["gradient_over_value"] = gradient_seconds / value_seconds;
    // Divides by this side's own summed time, as the benchmark's clock covers both sides. After 3
    // iterations p is 48, the number of paths each side has run.
    state.counters["value_paths_per_second"] = static_cast<double>(p) / value_seconds;
    state.counters["gradient_paths_per_second"] = static_cast<double>(p) / gradient_seconds;
}
BENCHMARK(BM_LgmPathGradientOverValue);

}  // namespace
