// Cost of a 10Y SOFR swap's value with sensitivities to every curve quote over its
// value alone, end to end through the leg evaluator (market-data request,
// resolution, recorded valuation, and for the sensitivities one reverse sweep and
// the pillar read-out), on a curve bootstrapped from ten OIS quotes.
#include <benchmark/benchmark.h>

#include <chrono>
#include <string>
#include <utility>
#include <vector>

#include "core/environment/pricing_environment.hpp"
#include "core/request/leg_instrument_evaluator.hpp"
#include "quotes/quote_identifier.hpp"

namespace {

using namespace corvane;

const Date reference = Date::from_ymd(2025, 1, 2);

PricingEnvironment sofr_market() {
    QuoteStore quotes(reference);
    std::vector<std::string> identifiers;
    const std::pair<const char*, double> ois[] = {{"1Y", 0.040}, {"2Y", 0.038}, {"3Y", 0.037}, {"4Y", 0.0365},
                                                  {"5Y", 0.036}, {"6Y", 0.0358}, {"7Y", 0.0357}, {"8Y", 0.0357},
                                                  {"10Y", 0.0358}, {"12Y", 0.036}};
    for (const auto& [tenor, rate] : ois) {
        identifiers.push_back(std::string("OIS_USD_SOFR_") + tenor);
        quotes.insert(Quote{parse_quote_identifier(identifiers.back(), '_').take(), rate, std::nullopt, std::nullopt});
    }
    PricingEnvironment environment = PricingEnvironmentBuilder::create();
    environment = PricingEnvironmentBuilder::with_quotes(std::move(environment), std::move(quotes));
    environment = PricingEnvironmentBuilder::with_curve_configurations(
        std::move(environment), {CurveConfiguration{identifiers, std::nullopt, MarketIndex::Tag::SOFR, std::nullopt,
                                                    true, Interpolator::LogLinear, DayCounter::Actual360}});
    if (!environment.build().ok()) std::abort();
    return environment;
}

Swap<DualFwd> ten_year_swap() {
    MakeSwap builder;
    builder.identifier = "SWAP_10Y";
    builder.notional = 10'000'000.0;
    builder.fixed_rate = 0.037;
    builder.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    builder.start_date = Date::from_ymd(2025, 1, 6);
    builder.maturity_date = Date::from_ymd(2035, 1, 6);
    builder.market_index = MarketIndex::Tag::SOFR;
    builder.currency = Currency::USD;
    return make_swap<DualFwd>(std::move(builder)).take();
}

struct Fixture {
    PricingEnvironment market = sofr_market();
    Swap<DualFwd> swap = ten_year_swap();
    SingleCurveCSADiscountPolicy policy{MarketIndex::Tag::SOFR, Currency::USD};

    EvaluationResults run(const std::vector<Request>& requests) const {
        Result<EvaluationResults> results = evaluate_leg_instrument(&policy, swap, requests, market);
        if (!results.ok()) std::abort();
        return std::move(results).take();
    }
};

const std::vector<Request> value_only = {Request::Value};
const std::vector<Request> value_and_sensitivities = {Request::Value, Request::Sensitivities};

void BM_SwapValue(benchmark::State& state) {
    const Fixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(fixture.run(value_only));
}
BENCHMARK(BM_SwapValue);

void BM_SwapValueAndSensitivities(benchmark::State& state) {
    const Fixture fixture;
    for (auto _ : state) benchmark::DoNotOptimize(fixture.run(value_and_sensitivities));
}
BENCHMARK(BM_SwapValueAndSensitivities);

// Both measured in the same run, alternating.
void BM_SwapSensitivitiesOverValue(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    const Fixture fixture;
    double value_seconds = 0.0, sensitivities_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(fixture.run(value_only));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(fixture.run(value_and_sensitivities));
        const auto t2 = clock::now();
        value_seconds += std::chrono::duration<double>(t1 - t0).count();
        sensitivities_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    state.counters["sensitivities_over_value"] = sensitivities_seconds / value_seconds;
}
BENCHMARK(BM_SwapSensitivitiesOverValue);

}  // namespace
