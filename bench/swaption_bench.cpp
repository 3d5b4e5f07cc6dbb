// Cost of a 2Y x 5Y SOFR payer swaption under the Hull-White closed form, end to
// end through the swaption evaluator, with a fixed sigma and with sigmas calibrated
// to a normal swaption cube: to the 2Y x 5Y quote alone and to a basket of three
// expiries (1Y, 2Y and 5Y into 5Y). The environment keeps a calibration from the
// first valuation on; the "first call" rows give each valuation an empty store, so
// they pay the calibration as a new context does.
//
// Every row is timed in one run beside the fixed-sigma valuation, alternating,
// and printed as its ratio to it ("over_fixed"): once for the value and once for
// the value with every sensitivity. The two-curve rows time a fixed-sigma 2Y x 5Y
// payer on TermSOFR3m, projected on its own curve and discounted on SOFR, beside
// the one-curve SOFR payer ("two_over_one").
//
// The value alone beside the value with every sensitivity, alternating
// ("value_over_sensitivities"): on one curve and on two at a fixed sigma, and with
// the sigma calibrated to the 2Y x 5Y quote (the kept calibration).
//
// Deep in the money at sigma 0.5 (strike -90 %) the swap's change of sign lies far
// out in the model's state: those rows time it beside the ordinary payer
// ("deep_over_ordinary"). Every valuation locates the swap's changes of sign
// (locate_sign_changes); the "plan" rows time that alone, on a 2Y x 5Y swap of one
// curve and on one of two (quarterly basis amounts of both signs), beside the
// ordinary valuation ("plan_over_value").
#include <benchmark/benchmark.h>

#include <chrono>
#include <optional>
#include <cmath>
#include <cstdlib>
#include <memory>
#include <string>
#include <utility>
#include <vector>

#include "environment/pricing_environment.hpp"
#include "models/hullwhite/state_swap_option.hpp"
#include "quotes/quote_identifier.hpp"
#include "requests/single_instrument_evaluators.hpp"
#include "value_over_sensitivities.hpp"

namespace {

using namespace corvane;

const Date reference = Date::from_ymd(2025, 1, 2);
const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex term(MarketIndex::Tag::TermSOFR3m);

ParameterSource<GaussianRateModelParameters> fixed_sigma(double sigma = 0.01) {
    return ParameterSource<GaussianRateModelParameters>::fixed({sigma});
}

// SOFR's model from `source`, TermSOFR3m's at the fixed sigma.
PricerConfiguration swaption_configuration(ParameterSource<GaussianRateModelParameters> source) {
    return PricerConfiguration{
        InstrumentType::EuropeanSwaption,
        {PricerImplementation::HullWhiteClosedForm{}},
        {{sofr, ModelConfiguration{ModelConfiguration::HullWhite{0.03, std::move(source)}}},
         {term, ModelConfiguration{ModelConfiguration::HullWhite{0.03, fixed_sigma()}}}}};
}

ParameterSource<GaussianRateModelParameters> calibrated(std::vector<Period> expiries) {
    return ParameterSource<GaussianRateModelParameters>::calibrated(ModelCalibrationConfiguration{
        {CalibrationSource::Kind::Cube, sofr},
        {std::move(expiries), std::vector<Period>{Period(5, TimeUnit::Years)}, Strike::atm()}});
}

// SOFR from nine OIS quotes, TermSOFR3m from five swaps and a normal cube of
// at-the-money swaptions into 5Y.
PricingEnvironment market(ParameterSource<GaussianRateModelParameters> source) {
    QuoteStore quotes(reference);
    std::vector<std::string> curve_quotes, term_quotes, cube_quotes;
    const auto add = [&](std::string identifier, double mid, std::vector<std::string>& names) {
        quotes.insert(Quote{parse_quote_identifier(identifier, '_').take(), mid, std::nullopt, std::nullopt});
        names.push_back(std::move(identifier));
    };
    const std::pair<const char*, double> ois[] = {{"1M", 0.0430}, {"6M", 0.0415}, {"1Y", 0.0395},
                                                  {"2Y", 0.0370}, {"3Y", 0.0360}, {"5Y", 0.0355},
                                                  {"7Y", 0.0356}, {"10Y", 0.0360}, {"30Y", 0.0362}};
    for (const auto& [tenor, rate] : ois) add(std::string("OIS_USD_SOFR_") + tenor, rate, curve_quotes);
    const std::pair<const char*, double> swaps[] = {
        {"1Y", 0.0400}, {"2Y", 0.0396}, {"5Y", 0.0388}, {"10Y", 0.0380}, {"30Y", 0.0368}};
    for (const auto& [tenor, rate] : swaps) add(std::string("Swap_USD_TermSOFR3m_") + tenor, rate, term_quotes);
    const std::pair<const char*, double> swaptions[] = {{"1Y", 0.0100}, {"2Y", 0.0095}, {"5Y", 0.0090}};
    for (const auto& [expiry, volatility] : swaptions) {
        add(std::string("Swaption_USD_SOFR_") + expiry + "_5Y_ATM_Normal", volatility, cube_quotes);
    }
    using Builder = PricingEnvironmentBuilder;
    PricingEnvironment environment = Builder::create();
    environment = Builder::with_quotes(std::move(environment), std::move(quotes));
    environment = Builder::with_curve_configurations(
        std::move(environment), {CurveConfiguration{curve_quotes, std::nullopt, sofr, std::nullopt, true,
                                                    Interpolator::LogLinear, DayCounter::Actual365},
                                 CurveConfiguration{term_quotes, std::nullopt, term, std::nullopt, true,
                                                    Interpolator::LogLinear, DayCounter::Actual365}});
    environment = Builder::with_volatility_cube_configurations(
        std::move(environment),
        {VolatilityCubeConfiguration{sofr, VolatilityType::Normal, SmileType::Strike, cube_quotes,
                                     ExtrapolationPolicy::Flat}});
    environment = Builder::with_pricer_configurations(std::move(environment),
                                                      {swaption_configuration(std::move(source))});
    if (!environment.build().ok()) std::abort();
    return environment;
}

SwaptionPosition two_into_five(const MarketIndex& index = sofr, double strike = 0.036) {
    MakeEuropeanSwaption builder;
    builder.identifier = "PAYER-2Y5Y";
    builder.strike = strike;
    builder.notional = 1.0;
    builder.expiry_date = Date::from_ymd(2027, 1, 4);
    builder.maturity_date = Date::from_ymd(2032, 1, 4);
    builder.market_index = index;
    builder.currency = Currency::USD;
    builder.fixed_leg_frequency = Frequency::Annual;
    builder.rate_definition = RateDefinition{DayCounter::Actual360, Compounding::Simple, Frequency::Annual};
    return SwaptionPosition{make_european_swaption<DualFwd>(builder).take(), 10'000'000.0, reference,
                            Side::LongReceive};
}

struct Book {
    PricingEnvironment environment;
    HullWhiteSwaptionPricer pricer;
    SwaptionPosition position;
    bool first_call = false;  // every valuation calibrates, as in a new context

    explicit Book(ParameterSource<GaussianRateModelParameters> source, bool first = false,
                  const MarketIndex& index = sofr, double strike = 0.036)
        : environment(market(source)),
          pricer(price_european_swaption_hull_white(swaption_configuration(source), index).take()),
          position(two_into_five(index, strike)),
          first_call(first) {
        pricer.set_discount_policy(std::make_unique<SingleCurveCSADiscountPolicy>(sofr, Currency::USD));
    }

    double run(const std::vector<Request>& requests) {
        if (first_call) environment.calibrated_models = std::make_shared<CalibratedModels>();
        Result<EvaluationResults> results = evaluate_european_swaption(pricer, position, requests, environment);
        if (!results.ok()) std::abort();
        return *results->price;
    }
};

const std::vector<Request> value_only = {Request::Value};
const std::vector<Request> value_and_sensitivities = {Request::Value, Request::Sensitivities};

// `base` and `other` alternately, so that both see the same machine; the counters give
// each one's microseconds and the ratio other / base.
void time_side_by_side(benchmark::State& state, Book& base, Book& other, const std::vector<Request>& requests,
                       const char* base_name, const char* other_name, const char* ratio_name) {
    using clock = std::chrono::steady_clock;
    double base_seconds = 0.0, other_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(base.run(requests));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(other.run(requests));
        const auto t2 = clock::now();
        base_seconds += std::chrono::duration<double>(t1 - t0).count();
        other_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters[base_name] = 1e6 * base_seconds / runs;
    state.counters[other_name] = 1e6 * other_seconds / runs;
    state.counters[ratio_name] = other_seconds / base_seconds;
}

// `book` beside the fixed-sigma book; "over_fixed" is the time ratio.
void time_over_fixed(benchmark::State& state, Book& book, const std::vector<Request>& requests) {
    Book fixed(fixed_sigma());
    time_side_by_side(state, fixed, book, requests, "fixed_us", "calibrated_us", "over_fixed");
}

template <bool sensitivities>
void run_case(benchmark::State& state, std::vector<Period> expiries, bool first) {
    Book book(calibrated(std::move(expiries)), first);
    time_over_fixed(state, book, sensitivities ? value_and_sensitivities : value_only);
}

// The two-curve payer beside the one-curve one; "two_over_one" is the time ratio.
template <bool sensitivities>
void run_two_curve(benchmark::State& state) {
    Book one_curve(fixed_sigma());
    Book two_curves(fixed_sigma(), false, term);
    time_side_by_side(state, one_curve, two_curves, sensitivities ? value_and_sensitivities : value_only,
                      "one_curve_us", "two_curve_us", "two_over_one");
}

// The value alone beside the value with every sensitivity on one book;
// "value_over_sensitivities" is the time ratio.
void time_value_over_sensitivities(benchmark::State& state, Book& book) {
    bench::time_value_over_sensitivities(
        state, [&] { return book.run(value_only); }, [&] { return book.run(value_and_sensitivities); }, "us", 1e6);
}

void BM_SwaptionValueOverSensitivities(benchmark::State& state) {
    Book book(fixed_sigma());
    time_value_over_sensitivities(state, book);
}
void BM_TwoCurveSwaptionValueOverSensitivities(benchmark::State& state) {
    Book book(fixed_sigma(), false, term);
    time_value_over_sensitivities(state, book);
}
void BM_CalibratedSwaptionValueOverSensitivities(benchmark::State& state) {
    Book book(calibrated({Period(2, TimeUnit::Years)}));
    time_value_over_sensitivities(state, book);
}
BENCHMARK(BM_SwaptionValueOverSensitivities);
BENCHMARK(BM_TwoCurveSwaptionValueOverSensitivities);
BENCHMARK(BM_CalibratedSwaptionValueOverSensitivities);

void BM_TwoCurveSwaptionValue(benchmark::State& state) { run_two_curve<false>(state); }
void BM_TwoCurveSwaptionSensitivities(benchmark::State& state) { run_two_curve<true>(state); }
BENCHMARK(BM_TwoCurveSwaptionValue);
BENCHMARK(BM_TwoCurveSwaptionSensitivities);

// The deep payer at sigma 0.5 beside the ordinary one at 0.01, on `index`;
// "deep_over_ordinary" is the time ratio.
template <bool two_curves>
void run_deep(benchmark::State& state) {
    const MarketIndex& index = two_curves ? term : sofr;
    Book ordinary(fixed_sigma(), false, index);
    Book deep(fixed_sigma(), false, index, -0.9);
    deep.pricer.parameter_source = fixed_sigma(0.5);
    time_side_by_side(state, ordinary, deep, value_only, "ordinary_us", "deep_us", "deep_over_ordinary");
}

void BM_DeepSwaptionValue(benchmark::State& state) { run_deep<false>(state); }
void BM_DeepTwoCurveSwaptionValue(benchmark::State& state) { run_deep<true>(state); }
BENCHMARK(BM_DeepSwaptionValue);
BENCHMARK(BM_DeepTwoCurveSwaptionValue);

// A 2Y x 5Y payer swap at 3.6 % on the state at sigma 0.01 and alpha 0.03, flat at
// 3.6 %: one curve (annual coupons), or two (quarterly coupons with basis amounts
// of 1 bp of alternating sign, so that the amounts' signs alone cannot count its
// sign changes).
StateSwap<double> plain_two_into_five(bool two_curves) {
    const double alpha = 0.03, expiry = 2.0, rate = 0.036;
    const double deviation = 0.01 * std::sqrt(-std::expm1(-2.0 * alpha * expiry) / (2.0 * alpha));
    StateSwap<double> swap{1.0, {}, {}};
    const int per_year = two_curves ? 4 : 1;
    for (int k = 1; k <= 5 * per_year; ++k) {
        const double tau = static_cast<double>(k) / per_year;
        double amount = two_curves ? (k % 2 == 0 ? 1e-4 : -1e-4) : 0.0;
        if (k % per_year == 0) amount -= rate;
        if (k == 5 * per_year) amount -= 1.0;
        swap.amounts.push_back(amount * std::exp(-rate * tau));
        swap.spreads.push_back(-std::expm1(-alpha * tau) / alpha * deviation);
    }
    return swap;
}

// The location of the changes alone beside the ordinary valuation; "plan_over_value"
// is the time ratio.
template <bool two_curves>
void run_plan(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    Book book(fixed_sigma(), false, two_curves ? term : sofr);
    const StateSwap<double> swap = plain_two_into_five(two_curves);
    double plan_seconds = 0.0, value_seconds = 0.0;
    for (auto _ : state) {
        const auto t0 = clock::now();
        benchmark::DoNotOptimize(locate_sign_changes(swap.at_expiry, swap.amounts, swap.spreads));
        const auto t1 = clock::now();
        benchmark::DoNotOptimize(book.run(value_only));
        const auto t2 = clock::now();
        plan_seconds += std::chrono::duration<double>(t1 - t0).count();
        value_seconds += std::chrono::duration<double>(t2 - t1).count();
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["plan_us"] = 1e6 * plan_seconds / runs;
    state.counters["value_us"] = 1e6 * value_seconds / runs;
    state.counters["plan_over_value"] = plan_seconds / value_seconds;
}

void BM_SwaptionPlan(benchmark::State& state) { run_plan<false>(state); }
void BM_TwoCurveSwaptionPlan(benchmark::State& state) { run_plan<true>(state); }
BENCHMARK(BM_SwaptionPlan);
BENCHMARK(BM_TwoCurveSwaptionPlan);

const std::vector<Period> one{Period(2, TimeUnit::Years)};
const std::vector<Period> three{Period(1, TimeUnit::Years), Period(2, TimeUnit::Years), Period(5, TimeUnit::Years)};

void BM_CalibratedSwaptionValue(benchmark::State& state) { run_case<false>(state, one, false); }
void BM_BasketSwaptionValue(benchmark::State& state) { run_case<false>(state, three, false); }
void BM_CalibratedSwaptionValueFirstCall(benchmark::State& state) { run_case<false>(state, one, true); }
void BM_BasketSwaptionValueFirstCall(benchmark::State& state) { run_case<false>(state, three, true); }
void BM_CalibratedSwaptionSensitivities(benchmark::State& state) { run_case<true>(state, one, false); }
void BM_BasketSwaptionSensitivities(benchmark::State& state) { run_case<true>(state, three, false); }
BENCHMARK(BM_CalibratedSwaptionValue);
BENCHMARK(BM_BasketSwaptionValue);
BENCHMARK(BM_CalibratedSwaptionValueFirstCall);
BENCHMARK(BM_BasketSwaptionValueFirstCall);
BENCHMARK(BM_CalibratedSwaptionSensitivities);
BENCHMARK(BM_BasketSwaptionSensitivities);

}  // namespace
