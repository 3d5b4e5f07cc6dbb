// Monte Carlo valuation of a scripted product under the LGM market model: paths
// per second for a crisp script (a one-year quarterly swaption-like payoff on
// simulated forwards), for the same payoff written with an if statement (the
// smoothed evaluator) and for one on the mean and the spread of the fixings so
// far. Sensitivities: each path recorded and swept back from its payoff, against
// the value alone, measured in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>

#include "models/lgm/event_responses.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "script_evaluation/event_drivers.hpp"
#include "script_evaluation/script_monte_carlo.hpp"
#include "scripting/parsing/scripted_product.hpp"

namespace corvane {
namespace {

constexpr std::uint64_t path_count = 1000;
const Date reference = Date::from_ymd(2025, 1, 2);

// DF(t) = exp(-r t) under Actual365.
class FlatCurve final : public YieldTermStructure<DualFwd> {
public:
    explicit FlatCurve(double rate) : rate_(rate) {}
    Date reference_date() const override { return reference; }
    Result<DualFwd> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(DayCounter::Actual365, reference, date));
    }
    Result<DualFwd> forward_rate(Date, Date, const RateDefinition&) const override {
        return CoreError::not_implemented("forward_rate");
    }
    std::vector<std::pair<Date, DualFwd>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<DualFwd> discount_factor_from_time(double t) const override {
        return exp(DualFwd(-rate_ * t));
    }
    Result<DualFwd> forward_rate_from_time(double t1, double t2) const override {
        return DualFwd((std::exp(rate_ * (t2 - t1)) - 1.0) / (t2 - t1));
    }

private:
    double rate_;
};

LgmMarketModel market_model() {
    LgmModelDescription description(Currency::USD, MarketIndex::Tag::SOFR, reference, DayCounter::Actual365);
    description.add_rate_model(MarketIndex::Tag::SOFR,
                         *LgmRateModel<DualFwd>::create(DualFwd(0.03), std::make_shared<FlatCurve>(0.03),
                                                        {{0.0, DualFwd(0.01)}}));
    description.set_path_count(path_count);
    LgmMarketModel model(std::move(description));
    return model;
}

enum class Payoff { Crisp, Smoothed, Statistics };

// Four quarterly events, each paying max(forward - strike, 0) on its period: with
// max (crisp), with an if statement (smoothed), or on the mean and the spread of
// the forwards fixed so far, appended to an array (mean and std on every event).
std::string event_payoff(Payoff payoff, const std::string& pay_date) {
    const std::string on = " on \"" + pay_date + "\";";
    switch (payoff) {
        case Payoff::Crisp: return "total pays max(f - 0.03, 0) * tau * 100" + on;
        case Payoff::Smoothed: return "if f > 0.03 { total pays (f - 0.03) * tau * 100" + on + " }";
        case Payoff::Statistics:
            return "fs.append(f); total pays (max(fs.mean() - 0.03, 0) + fs.std()) * tau * 100" + on;
    }
    return {};
}

IndexedScript product(Payoff payoff) {
    const char* dates[] = {"2026-01-02", "2026-04-02", "2026-07-02", "2026-10-02", "2027-01-02"};
    std::vector<ScriptEvent> events;
    for (int i = 0; i < 4; ++i) {
        const std::string period = std::string("\"") + dates[i] + "\", \"" + dates[i + 1] + "\"";
        std::string code = i == 0 ? "total = 0; " : "";
        code += "f = RateIndex(\"SOFR\", " + period + "); tau = cvg(" + period + ", \"Actual365\"); ";
        code += event_payoff(payoff, dates[i + 1]);
        events.push_back(ScriptEvent{Date::parse(dates[i]).take(), code});
    }
    ParsedScript parsed = parse_script_events(std::move(events)).take();
    return VarIndexer::index_script(std::move(parsed), reference, Currency::USD, MarketIndex::Tag::SOFR).take();
}

double value(const IndexedScript& script) {
    LgmMarketModel model = market_model();
    return simulate_script_entry(script, model, std::nullopt).take().at("total");
}

// Per path: evaluate while recording and sweep back from the payoff.
double value_and_sensitivities(const IndexedScript& script) {
    LgmMarketModel model = market_model();
    std::vector<Date> dates;
    for (const ParsedEvent& event : script.events) dates.push_back(event.date);
    model.set_simulation_dates(dates);
    model.set_requests(script.requests);
    model.set_request_dates(script.request_dates);
    start_recording();
    const std::vector<DualFwd> numeraires = collect_event_numeraires(script, model, dates).take();
    set_tape_mark();
    double sum = 0.0;
    for (std::uint64_t p = 0; p < path_count; ++p) {
        truncate_tape_to_mark();
        const PathResponses responses = model.simulate_path(p).take();
        const ScriptScenario scenario = scenario_from_responses(
            collect_event_market_responses(responses, script.event_ranges, numeraires, true).take());
        const ScriptVariables variables = evaluate_script_events(script, scenario).take();
        const DualFwd& total = *variables.at("total").as_number();
        if (total.has_node()) (void)total.backward();
        sum += total.v() / static_cast<double>(path_count);
    }
    reset_tape_mark();
    stop_recording();
    clear_tape();
    return sum;
}

void run(benchmark::State& state, Payoff payoff) {
    using clock = std::chrono::steady_clock;
    const IndexedScript script = product(payoff);
    double value_seconds = 0.0, gradient_seconds = 0.0;
    double total = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        total = value(script);
        benchmark::DoNotOptimize(total);
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(value_and_sensitivities(script));
        const auto t2 = clock::now();
        value_seconds += std::chrono::duration<double>(t1 - t0).count();
        gradient_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double iterations = static_cast<double>(state.iterations());
    state.counters["value_paths_per_second"] = iterations * path_count / value_seconds;
    state.counters["sensitivity_paths_per_second"] = iterations * path_count / gradient_seconds;
    state.counters["sensitivities_over_value"] = gradient_seconds / value_seconds;
    state.SetLabel("total=" + std::to_string(total));
}

void BM_ScriptMonteCarloCrisp(benchmark::State& state) { run(state, Payoff::Crisp); }
BENCHMARK(BM_ScriptMonteCarloCrisp)->Unit(benchmark::kMillisecond);

void BM_ScriptMonteCarloSmoothed(benchmark::State& state) { run(state, Payoff::Smoothed); }
BENCHMARK(BM_ScriptMonteCarloSmoothed)->Unit(benchmark::kMillisecond);

void BM_ScriptMonteCarloStatistics(benchmark::State& state) { run(state, Payoff::Statistics); }
BENCHMARK(BM_ScriptMonteCarloStatistics)->Unit(benchmark::kMillisecond);

// One path of a loop that reads every element of an n-element array: linear in n
// when reading an array shares it, quadratic when every read copies it.
double array_loop_seconds(std::int64_t n) {
    const std::string code = "a = range(1, " + std::to_string(n) + "); s = 0; for i in range(0, " +
                             std::to_string(n - 1) + ") { s += a[i]; }";
    std::vector<ScriptEvent> events{{Date::from_ymd(2026, 1, 2), code}};
    const IndexedScript script =
        VarIndexer::index_script(parse_script_events(std::move(events)).take(), reference, Currency::USD,
                                 MarketIndex::Tag::SOFR)
            .take();
    const ScriptScenario scenario(1);
    const auto t0 = std::chrono::steady_clock::now();
    const ScriptVariables variables = evaluate_script_events(script, scenario).take();
    const auto t1 = std::chrono::steady_clock::now();
    benchmark::DoNotOptimize(variables.at("s").as_number()->v());
    return std::chrono::duration<double>(t1 - t0).count();
}

void BM_ScriptArrayLoop(benchmark::State& state) {
    const std::int64_t n = state.range(0);
    double seconds = 0.0, tenth_seconds = 0.0;
    for (auto _ : state) {
        seconds += array_loop_seconds(n);
        tenth_seconds += array_loop_seconds(n / 10);
    }
    state.counters["seconds_per_path"] = seconds / static_cast<double>(state.iterations());
    state.counters["n_over_n_tenth"] = seconds / tenth_seconds;  // 10 when linear, 100 when quadratic
}
BENCHMARK(BM_ScriptArrayLoop)->Arg(20000)->Iterations(1)->Unit(benchmark::kMillisecond);

}  // namespace
}  // namespace corvane
