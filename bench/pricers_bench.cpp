// The discounted-cashflow pricing of a 10Y SOFR swap (annual fixed leg, quarterly
// floating leg forecast from a 30-pillar labelled curve): the value alone, and the
// value followed by the reverse sweep and the pillar sensitivities, measured
// alternately in one run; reports "sensitivities_over_value", the time ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <memory>
#include <string>
#include <vector>

#include "environment/sensitivities/sensitivities.hpp"
#include "pricers/pillar_adjoints.hpp"
#include "pricers/rates/discounted_cashflow_pricer.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

namespace corvane {
namespace {

// Prices a pay-fixed swap repeatedly on a flat 3.5 % curve and times the work. Each benchmark
// builds its legs and its ValuationState once, before the timed loop, so only pricing and sweeping
// are measured. The state carries the data between steps: pricing leaves its price there, the
// reverse sweep starts from that price, and the pillar adjoints are then read off the curves in
// the same state.
const Date reference = Date::from_ymd(2025, 3, 3);
const MarketIndex sofr(MarketIndex::Tag::SOFR);

ValuationState market() {
    std::vector<Date> dates{reference};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    // The three vectors run in parallel: entry i of each describes the same pillar, starting with
    // a factor of 1 at the reference date.
    std::vector<std::string> labels{"SOFR_0D"};
    // The step is chosen from the month just used: 1, 4, 7 up to 22, then 25, and from there
    // yearly, 37 up to 349. The last pillar lies well past the swap's end at month 120.
    for (int month = 1; month <= 30 * 12; month += (month < 24 ? 3 : 12)) {
        const Date date = reference.advance(month, TimeUnit::Months);
        dates.push_back(date);
        // Continuous compounding at 3.5 %: the first pillar is 31 days out, so its factor is
        // exp(-0.035 * 31 / 365), about 0.997.
        factors.emplace_back(std::exp(-0.035 * year_fraction(DayCounter::Actual365, reference, date)));
        labels.push_back("OIS_USD_SOFR_" + std::to_string(month) + "M");
    }
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365, Interpolator::LogLinear,
                                                        true)
                     .take()
                     .with_pillar_labels(labels)
                     .take();
    MarketDataResponse response;
    response.elements.discount_curves.insert_or_assign(
        sofr, CurveElement{sofr, CurveHandle::make(std::move(curve))});
    ValuationState state;
    state.response = std::move(response);
    state.evaluation_date = reference;
    return state;
}

std::vector<Leg<DualFwd>> swap_legs() {
    Leg<DualFwd> fixed;
    fixed.currency = Currency::USD;
    fixed.side = Side::PayShort;
    fixed.market_index = sofr;
    for (int year = 0; year < 10; ++year) {
        const Date start = reference.advance(year, TimeUnit::Years);
        const Date end = reference.advance(year + 1, TimeUnit::Years);
        fixed.cashflows.push_back(FixedRateCoupon<DualFwd>{
            CouponRate<DualFwd>{DualFwd(0.035), Frequency::Annual, Compounding::Simple, DayCounter::Actual360}, 1e6,
            start, end, end});
    }
    Leg<DualFwd> floating;
    floating.currency = Currency::USD;
    floating.market_index = sofr;
    floating.leg_index = 1;
    for (int quarter = 0; quarter < 40; ++quarter) {
        // Both dates are counted from the reference, not from the previous period, so month-end
        // adjustments cannot build up. The last quarter runs from month 117 to 120, where the
        // fixed leg ends too.
        const Date start = reference.advance(3 * quarter, TimeUnit::Months);
        const Date end = reference.advance(3 * quarter + 3, TimeUnit::Months);
        floating.cashflows.push_back(FloatingRateCoupon<DualFwd>(1e6, DualFwd(0.0), sofr, start, end, end));
    }
    return {std::move(fixed), std::move(floating)};
}

double value(const std::vector<Leg<DualFwd>>& legs, ValuationState& state) {
    // Drops the price of the previous call, since the state is reused across iterations.
    state.price.reset();
    return DiscountedCashflowPricer::price_leg(nullptr, legs, state).take();
}

Sensitivities value_and_sensitivities(const std::vector<Leg<DualFwd>>& legs, ValuationState& state) {
    value(legs, state);
    // Must follow the pricing, which fills state.price, and precede the loop below, which reads
    // the adjoints this sweep produces. A failure aborts, so no timing is reported for it.
    if (!state.price->backward().ok()) std::abort();
    PillarAdjoints adjoints;
    for (const auto& [index, element] : state.response->elements.discount_curves) {
        if (!append_pillar_adjoints(*element.borrow(), adjoints).ok()) std::abort();
    }
    return Sensitivities().set_labels(std::move(adjoints.labels)).set_values(std::move(adjoints.values)).build();
}

void BM_SwapValue(benchmark::State& bench) {
    const std::vector<Leg<DualFwd>> legs = swap_legs();
    ValuationState state = market();
    for (auto _ : bench) benchmark::DoNotOptimize(value(legs, state));
}
BENCHMARK(BM_SwapValue);

void BM_SwapValueAndSensitivities(benchmark::State& bench) {
    const std::vector<Leg<DualFwd>> legs = swap_legs();
    ValuationState state = market();
    double value_seconds = 0.0;
    double sensitivities_seconds = 0.0;
    for (auto _ : bench) {
        const auto t0 = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(value(legs, state));
        const auto t1 = std::chrono::steady_clock::now();
        // Prices the swap again before sweeping, so the ratio includes one full valuation: a sweep
        // that cost nothing would give about 1, not 0.
        benchmark::DoNotOptimize(value_and_sensitivities(legs, state));
        const auto t2 = std::chrono::steady_clock::now();
        value_seconds += std::chrono::duration<double>(t1 - t0).count();
        sensitivities_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    // A ratio of summed times, not a mean of ratios: iterations of 1 and 3, then 2 and 4, give 7 /
    // 3.
    bench.counters["sensitivities_over_value"] = sensitivities_seconds / value_seconds;
    // Read once after the loop, so it shows the tape as the last iteration left it.
    bench.counters["tape_nodes"] = static_cast<double>(tape_node_count());
}
BENCHMARK(BM_SwapValueAndSensitivities);

}  // namespace
}  // namespace corvane
