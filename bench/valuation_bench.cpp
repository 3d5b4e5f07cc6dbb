// Cost of a 10Y SOFR swap's value, and of its value with sensitivities to every
// curve quote, end to end through the leg evaluator (market-data request,
// resolution, recorded valuation, and for the sensitivities one reverse sweep and
// the pillar read-out), on a curve bootstrapped from ten OIS quotes.
//
// Each figure is timed in the same run beside a plain-double reference of the same
// work written here (the same dates and discount factors, a hand-written adjoint
// for the sensitivities), and printed as its ratio to it, so that a figure means
// the same on a busy and on an idle machine. The fixture's value and sensitivities
// are held to the figures written down before the valuation was made faster.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include "environment/pricing_environment.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "requests/leg_instrument_evaluator.hpp"
#include "valuation_bench_figures.hpp"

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

Swap<DualFwd> swap_to(int maturity_year) {
    MakeSwap builder;
    builder.identifier = "SWAP_" + std::to_string(maturity_year - 2025) + "Y";
    builder.notional = 10'000'000.0;
    builder.fixed_rate = 0.037;
    builder.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    builder.start_date = Date::from_ymd(2025, 1, 6);
    builder.maturity_date = Date::from_ymd(maturity_year, 1, 6);
    builder.market_index = MarketIndex::Tag::SOFR;
    builder.currency = Currency::USD;
    return make_swap<DualFwd>(std::move(builder)).take();
}

Swap<DualFwd> ten_year_swap() { return swap_to(2035); }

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

// The plain-double reference: the swap's flows on the distinct dates they read,
// discounted on the bootstrapped curve's knots (log-linear discount factors on
// Actual/360 times); a floating coupon compounds SOFR over its period, which on
// one curve is D(start) / D(end) - 1. The sensitivities run the same sum backwards
// by hand to the knots, then through the curve's quote Jacobian.
namespace by_hand {

struct Flow {
    double weight;  // sign x notional
    int pay;        // date index of the payment
    int start = -1, end = -1;  // a floating coupon's accrual dates; -1 for a fixed amount
    Date accrual_start, accrual_end;
    double rate = 0.0;  // the fixed rate, or the floating coupon's spread
    double fixed = 0.0;  // a redemption's signed amount (weight 0)
};

struct Swap {
    std::vector<std::int32_t> days;  // distinct dates, ascending, as days after the reference date
    std::vector<Flow> flows;
    std::vector<double> knot_times, knot_values;
    std::vector<std::vector<double>> jacobian;  // d knot k+1 / d quote j
};

Swap make(const Fixture& fixture) {
    Swap out;
    const CurveReadGuard guard = fixture.market.discount_curve(MarketIndex::Tag::SOFR)->borrow();
    const auto& curve = dynamic_cast<const DiscountTermStructure<DualFwd>&>(guard.get());
    out.knot_times = curve.times();
    for (const DualFwd& y : curve.discount_factors()) out.knot_values.push_back(y.v());
    out.jacobian = *curve.pillar_jacobian();

    std::vector<Date> dates;
    for (const Leg<DualFwd>& leg : fixture.swap.legs) {
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            dates.push_back(payment_date(flow));
            if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&flow)) {
                dates.push_back(floating->accrual_start());
                dates.push_back(floating->accrual_end());
            }
        }
    }
    std::sort(dates.begin(), dates.end());
    dates.erase(std::unique(dates.begin(), dates.end()), dates.end());
    const auto index = [&](Date d) { return int(std::lower_bound(dates.begin(), dates.end(), d) - dates.begin()); };
    for (Date d : dates) out.days.push_back(std::int32_t(Date::days_between(d, reference)));

    for (const Leg<DualFwd>& leg : fixture.swap.legs) {
        const double sign = leg.side == Side::PayShort ? -1.0 : 1.0;
        for (const Cashflow<DualFwd>& flow : leg.cashflows) {
            Flow f{sign, index(payment_date(flow))};
            if (const auto* fixed = std::get_if<FixedRateCoupon<DualFwd>>(&flow)) {
                f.weight *= fixed->notional;
                f.accrual_start = fixed->accrual_start;
                f.accrual_end = fixed->accrual_end;
                f.rate = fixed->rate.rate.v();
            } else if (const auto* floating = std::get_if<FloatingRateCoupon<DualFwd>>(&flow)) {
                f.weight *= floating->notional();
                f.start = index(floating->accrual_start());
                f.end = index(floating->accrual_end());
                f.accrual_start = floating->accrual_start();
                f.accrual_end = floating->accrual_end();
                f.rate = floating->spread().v();
            } else if (const auto* redemption = std::get_if<Redemption>(&flow)) {
                f.fixed = sign * redemption->amount;
                f.weight = 0.0;
            } else if (const auto* disbursement = std::get_if<Disbursement>(&flow)) {
                f.fixed = -sign * disbursement->amount;
                f.weight = 0.0;
            } else {
                std::abort();
            }
            out.flows.push_back(f);
        }
    }
    return out;
}

// The working arrays of one valuation, kept between runs as a caller would.
struct Work {
    std::vector<double> df, df_bar, w;
    std::vector<int> segment;
    std::vector<double> knot_bar;
};

double accrual(const Flow& f) { return double(Date::days_between(f.accrual_end, f.accrual_start)) / 360.0; }

// The amount of a flow over its discount factors (fixed coupons simple Actual/360).
double amount(const Flow& f, const std::vector<double>& df) {
    if (f.start < 0) return f.weight == 0.0 ? f.fixed : f.weight * f.rate * accrual(f);
    return f.weight * (df[f.start] / df[f.end] - 1.0 + f.rate * accrual(f));
}

double value(const Swap& s, Work& work) {
    const std::size_t n = s.days.size();
    work.df.resize(n);
    work.w.resize(n);
    work.segment.resize(n);
    std::size_t k = 0;
    for (std::size_t d = 0; d < n; ++d) {
        const double t = double(s.days[d]) / 360.0;
        while (k + 2 < s.knot_times.size() && s.knot_times[k + 1] < t) ++k;
        const double w = (t - s.knot_times[k]) / (s.knot_times[k + 1] - s.knot_times[k]);
        work.w[d] = w;
        work.segment[d] = int(k);
        work.df[d] = s.knot_values[k] * std::exp(w * std::log(s.knot_values[k + 1] / s.knot_values[k]));
    }
    double total = 0.0;
    for (const Flow& f : s.flows) total += amount(f, work.df) * work.df[f.pay];
    return total;
}

double value_and_sensitivities(const Swap& s, Work& work, std::vector<double>& quotes) {
    const double total = value(s, work);
    const std::size_t n = s.days.size();
    work.df_bar.assign(n, 0.0);
    for (const Flow& f : s.flows) {
        const double a = amount(f, work.df);
        work.df_bar[f.pay] += a;
        if (f.start >= 0) {
            const double d = work.df[f.pay] * f.weight / work.df[f.end];
            work.df_bar[f.start] += d;
            work.df_bar[f.end] -= d * work.df[f.start] / work.df[f.end];
        }
    }
    work.knot_bar.assign(s.knot_values.size(), 0.0);
    for (std::size_t d = 0; d < n; ++d) {
        const int k = work.segment[d];
        const double w = work.w[d];
        const double bar = work.df_bar[d] * work.df[d];
        work.knot_bar[k] += bar * (1.0 - w) / s.knot_values[k];
        work.knot_bar[k + 1] += bar * w / s.knot_values[k + 1];
    }
    quotes.assign(s.jacobian.empty() ? 0 : s.jacobian[0].size(), 0.0);
    for (std::size_t k = 0; k < s.jacobian.size(); ++k) {
        const double bar = work.knot_bar[k + 1];
        for (std::size_t j = 0; j < quotes.size(); ++j) quotes[j] += bar * s.jacobian[k][j];
    }
    return total;
}

}  // namespace by_hand

// Times `runs` calls of the library and as many of the reference, alternating in
// blocks; returns the seconds of each per call.
template <class Library, class Reference>
void time_beside_reference(benchmark::State& state, Library&& library, Reference&& reference) {
    using clock = std::chrono::steady_clock;
    constexpr int block = 16;
    double seconds = 0.0, reference_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        for (int i = 0; i < block; ++i) library();
        const auto t1 = clock::now();
        for (int i = 0; i < block; ++i) reference();
        const auto t2 = clock::now();
        seconds += std::chrono::duration<double>(t1 - t0).count();
        reference_seconds += std::chrono::duration<double>(t2 - t1).count();
        state.SetIterationTime(std::chrono::duration<double>(t1 - t0).count() / block);
    }
    const double calls = static_cast<double>(state.iterations()) * block;
    state.counters["reference_ns"] = 1e9 * reference_seconds / calls;
    state.counters["over_reference"] = seconds / reference_seconds;
}

void BM_SwapValue(benchmark::State& state) {
    const Fixture fixture;
    const by_hand::Swap plain = by_hand::make(fixture);
    by_hand::Work work;
    time_beside_reference(
        state, [&] { benchmark::DoNotOptimize(fixture.run(value_only)); },
        [&] { benchmark::DoNotOptimize(by_hand::value(plain, work)); });
}
BENCHMARK(BM_SwapValue)->UseManualTime();

void BM_SwapValueAndSensitivities(benchmark::State& state) {
    const Fixture fixture;
    const by_hand::Swap plain = by_hand::make(fixture);
    by_hand::Work work;
    std::vector<double> quotes;
    time_beside_reference(
        state, [&] { benchmark::DoNotOptimize(fixture.run(value_and_sensitivities)); },
        [&] {
            benchmark::DoNotOptimize(by_hand::value_and_sensitivities(plain, work, quotes));
            benchmark::DoNotOptimize(quotes.data());
        });
}
BENCHMARK(BM_SwapValueAndSensitivities)->UseManualTime();

// Times `first` and `second` alternately, once each per iteration; returns their
// seconds in all.
template <class First, class Second>
std::pair<double, double> time_alternating(benchmark::State& state, First&& first, Second&& second) {
    using clock = std::chrono::steady_clock;
    double first_seconds = 0.0, second_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        first();
        const auto t1 = clock::now();
        second();
        const auto t2 = clock::now();
        first_seconds += std::chrono::duration<double>(t1 - t0).count();
        second_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    return {first_seconds, second_seconds};
}

// Both measured in the same run, alternating.
void BM_SwapSensitivitiesOverValue(benchmark::State& state) {
    const Fixture fixture;
    const auto [value_seconds, sensitivities_seconds] = time_alternating(
        state, [&] { benchmark::DoNotOptimize(fixture.run(value_only)); },
        [&] { benchmark::DoNotOptimize(fixture.run(value_and_sensitivities)); });
    state.counters["sensitivities_over_value"] = sensitivities_seconds / value_seconds;
}
BENCHMARK(BM_SwapSensitivitiesOverValue);

// Building the bench's swap from its terms (what a valuation of a trade made anew
// pays first), beside its value, alternating in the same run.
void BM_SwapBuild(benchmark::State& state) {
    const Fixture fixture;
    const auto [build_seconds, value_seconds] = time_alternating(
        state, [&] { benchmark::DoNotOptimize(ten_year_swap()); },
        [&] { benchmark::DoNotOptimize(fixture.run(value_only)); });
    const double runs = static_cast<double>(state.iterations());
    state.counters["build_ns"] = 1e9 * build_seconds / runs;
    state.counters["value_ns"] = 1e9 * value_seconds / runs;
    state.counters["build_over_value"] = build_seconds / value_seconds;
}
BENCHMARK(BM_SwapBuild);

// Growth with the number of flows: value and sensitivities of a 10Y swap (64
// flows) against a 5Y one (32 flows) on the same curve, timed in one run.
void BM_TenOverFiveYears(benchmark::State& state) {
    Fixture ten;
    Fixture five;
    five.swap = swap_to(2030);
    const auto [five_seconds, ten_seconds] = time_alternating(
        state, [&] { benchmark::DoNotOptimize(five.run(value_and_sensitivities)); },
        [&] { benchmark::DoNotOptimize(ten.run(value_and_sensitivities)); });
    const double runs = static_cast<double>(state.iterations());
    state.counters["five_ns"] = 1e9 * five_seconds / runs;
    state.counters["ten_ns"] = 1e9 * ten_seconds / runs;
    state.counters["ten_over_five"] = ten_seconds / five_seconds;
}
BENCHMARK(BM_TenOverFiveYears);

// The fixture's value and sensitivities against the figures written down before
// the valuation was made faster, and the reference against the library (relative
// to the value for the value, to the largest sensitivity for each sensitivity).
// Flags the run as failed when a figure is off by more than 1e-12.
void BM_FixtureFiguresHeld(benchmark::State& state) {
    const Fixture fixture;
    const by_hand::Swap plain = by_hand::make(fixture);
    by_hand::Work work;
    std::vector<double> quotes;
    double held = 0.0, reference = 0.0;
    for (auto _ : state) {
        const EvaluationResults results = fixture.run(value_and_sensitivities);
        const Sensitivities& sensitivities = *results.sensitivities;
        const double value = *results.price;
        const double reference_value = by_hand::value_and_sensitivities(plain, work, quotes);
        namespace figures = valuation_bench_figures;
        const std::size_t count = std::size(figures::sensitivities);
        if (sensitivities.values().size() != count || quotes.size() != count) {
            state.SkipWithError("the sensitivities changed their shape");
            return;
        }
        double scale = 0.0;
        for (double s : figures::sensitivities) scale = std::fmax(scale, std::fabs(s));
        held = std::fabs(value - figures::value) / std::fabs(figures::value);
        reference = std::fabs(reference_value - value) / std::fabs(value);
        for (std::size_t j = 0; j < count; ++j) {
            if (sensitivities.labels()[j] != figures::labels[j]) {
                state.SkipWithError("the sensitivities changed their labels");
                return;
            }
            held = std::fmax(held, std::fabs(sensitivities.values()[j] - figures::sensitivities[j]) / scale);
            reference = std::fmax(reference, std::fabs(quotes[j] - sensitivities.values()[j]) / scale);
        }
    }
    state.counters["worst_relative_deviation"] = held;
    state.counters["reference_worst_relative_deviation"] = reference;
    if (!(held <= 1e-12)) state.SkipWithError("the fixture's figures moved by more than 1e-12");
}
BENCHMARK(BM_FixtureFiguresHeld)->Iterations(1);

}  // namespace
