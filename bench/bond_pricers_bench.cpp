// Plain-number pricing of a 10-year annual 4.5 % bond callable at par from year 3,
// on the Hull-White lattice and by backward Fourier evolution (1024 points), with
// the default grid of 48 steps a year; also the Fourier-over-tree time ratio
// measured in one run, and the Fourier pricing's nanoseconds per point and step,
// at the default grid and from 128 to 2,048 points. Then a 30-year stepped-coupon bond callable from year 5 on
// the default tree and Fourier grids: the value alone, the value with its
// sensitivities (recorded and swept), and their ratio, with the value and the
// derivatives in the rate and the sigma.
//
// End to end through the bond front ends, the 10-year bond at an OAS of 0 on a SOFR
// curve of nine OIS quotes, its sigma calibrated to the 2Y x 5Y normal swaption
// quote (the environment keeps the calibration from the first valuation on), on
// the default tree and Fourier grids: a value alone beside the value with every
// sensitivity, alternating, and their ratio ("value_over_sensitivities").
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdlib>
#include <ctime>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "environment/pricing_environment.hpp"
#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"
#include "pricers/fixedincome/bond_events.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"
#include "quotes/quote_identifier.hpp"
#include "requests/bond_front_ends.hpp"
#include "value_over_sensitivities.hpp"

namespace {

using namespace corvane;

const Date reference = Date::from_ymd(2025, 1, 2);

class FlatCurve final : public YieldTermStructure<double> {
public:
    Date reference_date() const override { return reference; }
    Result<double> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(DayCounter::Actual365, reference, date));
    }
    Result<double> forward_rate(Date, Date, const RateDefinition&) const override { return 0.035; }
    std::vector<std::pair<Date, double>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<double> discount_factor_from_time(double t) const override { return std::exp(-0.035 * t); }
    Result<double> forward_rate_from_time(double, double) const override { return 0.035; }
};

struct CallableBond {
    FlatCurve curve;
    CallableBondInputs<double> inputs;
    CallableBondModel model;

    CallableBond()
        : model{CalibratedHullWhite{{ModelConfiguration::HullWhite{
                                        0.05, ParameterSource<GaussianRateModelParameters>::fixed({0.01})}},
                                    {{0.0, 0.01}},
                                    nullptr,
                                    0.05,
                                    std::nullopt},
                TimeGridConfiguration{}} {
        inputs.discount_curve = &curve;
        Date previous = reference;
        for (int year = 1; year <= 10; ++year) {
            const Date date = Date::from_ymd(2025 + year, 1, 2);
            const double coupon = 100.0 * 0.045 * year_fraction(DayCounter::Actual365, previous, date);
            inputs.leg.cashflows.push_back(FixedRateCoupon<DualFwd>{
                CouponRate<DualFwd>{0.045, Frequency::Annual, Compounding::Simple, DayCounter::Actual365}, 100.0,
                previous, date, date});
            inputs.cashflows.emplace_back(coupon, date);
            previous = date;
        }
        inputs.leg.cashflows.push_back(Redemption{100.0, previous});
        inputs.cashflows.emplace_back(100.0, previous);
        inputs.call_windows = {{Date::from_ymd(2028, 1, 2), Date::from_ymd(2034, 1, 2), 100.0}};
        inputs.valuation_date = reference;
    }
};

// The same flat curve on active numbers, its rate a tape input.
class ActiveFlatCurve final : public YieldTermStructure<DualFwd> {
public:
    explicit ActiveFlatCurve(const DualFwd& rate) : rate_(rate) {}
    Date reference_date() const override { return reference; }
    Result<DualFwd> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(DayCounter::Actual365, reference, date));
    }
    Result<DualFwd> forward_rate(Date, Date, const RateDefinition&) const override { return rate_; }
    std::vector<std::pair<Date, DualFwd>> pillars() const override { return {}; }
    DayCounter day_counter() const override { return DayCounter::Actual365; }
    Result<DualFwd> discount_factor_from_time(double t) const override { return exp(-(rate_ * t)); }
    Result<DualFwd> forward_rate_from_time(double, double) const override { return rate_; }

private:
    DualFwd rate_;
};

constexpr double long_rate = 0.035;
constexpr double long_sigma = 0.01;
constexpr double long_alpha = 0.05;

// A 30-year annual bond paying 4 %, 5 % and 6 % over successive decades,
// callable at par from year 5 to year 29.
struct LongCallableBond {
    FlatCurve curve;
    CallableBondInputs<double> inputs;
    CallableBondModel model;

    LongCallableBond()
        : model{CalibratedHullWhite{{ModelConfiguration::HullWhite{
                                        long_alpha, ParameterSource<GaussianRateModelParameters>::fixed({long_sigma})}},
                                    {{0.0, long_sigma}},
                                    nullptr,
                                    long_alpha,
                                    std::nullopt},
                TimeGridConfiguration{}} {
        inputs.discount_curve = &curve;
        Date previous = reference;
        for (int year = 1; year <= 30; ++year) {
            const Date date = Date::from_ymd(2025 + year, 1, 2);
            const double rate = year <= 10 ? 0.04 : (year <= 20 ? 0.05 : 0.06);
            const double coupon = 100.0 * rate * year_fraction(DayCounter::Actual365, previous, date);
            inputs.leg.cashflows.push_back(FixedRateCoupon<DualFwd>{
                CouponRate<DualFwd>{rate, Frequency::Annual, Compounding::Simple, DayCounter::Actual365}, 100.0,
                previous, date, date});
            inputs.cashflows.emplace_back(coupon, date);
            previous = date;
        }
        inputs.leg.cashflows.push_back(Redemption{100.0, previous});
        inputs.cashflows.emplace_back(100.0, previous);
        inputs.call_windows = {{Date::from_ymd(2030, 1, 2), Date::from_ymd(2054, 1, 2), 100.0}};
        inputs.valuation_date = reference;
    }
};

struct ValueAndSensitivities {
    double value = 0.0;
    double rate_sensitivity = 0.0;
    double sigma_sensitivity = 0.0;
};

// Records the valuation on active inputs (rate, sigma, cashflow amounts, spread)
// and sweeps back to them.
template <class Price>
ValueAndSensitivities recorded_value(const LongCallableBond& bond, Price&& price) {
    start_recording();
    const DualFwd rate = DualFwd::variable(long_rate);
    const DualFwd sigma = DualFwd::variable(long_sigma);
    const ActiveFlatCurve curve(rate);
    CallableBondInputs<DualFwd> inputs;
    inputs.discount_curve = &curve;
    for (const auto& [amount, date] : bond.inputs.cashflows) inputs.cashflows.emplace_back(DualFwd::variable(amount), date);
    inputs.leg = bond.inputs.leg;
    inputs.call_windows = bond.inputs.call_windows;
    inputs.valuation_date = reference;
    const ActiveCallableBondModel model{
        ActiveCalibratedHullWhite{bond.model.model.configuration, {{0.0, sigma}}, nullptr, long_alpha,
                                  std::nullopt},
        bond.model.time_grid};
    const DualFwd value = price(inputs, model, DualFwd::variable(0.0)).take();
    stop_recording();
    (void)value.backward();
    return {value.v(), rate.adjoint().take(), sigma.adjoint().take()};
}

double long_tree_price(const LongCallableBond& bond) {
    return TreeBasedBondPricer::price(bond.inputs, bond.model, 0.0).take();
}

double long_fourier_price(const LongCallableBond& bond) {
    return BackwardFourierEvolutionBondPricer::price(bond.inputs, FourierCallableBondModel{bond.model, {}}, 0.0).take();
}

ValueAndSensitivities long_tree_sensitivities(const LongCallableBond& bond) {
    return recorded_value(bond, [](const CallableBondInputs<DualFwd>& inputs, const ActiveCallableBondModel& model,
                                   const DualFwd& spread) { return TreeBasedBondPricer::price_ad(inputs, model, spread); });
}

ValueAndSensitivities long_fourier_sensitivities(const LongCallableBond& bond) {
    return recorded_value(bond, [](const CallableBondInputs<DualFwd>& inputs, const ActiveCallableBondModel& model,
                                   const DualFwd& spread) {
        return BackwardFourierEvolutionBondPricer::price_ad(inputs, ActiveFourierCallableBondModel{model, {}}, spread);
    });
}

double tree_price(const CallableBond& bond) { return TreeBasedBondPricer::price(bond.inputs, bond.model, 0.0).take(); }

double fourier_price(const CallableBond& bond, FourierGridConfiguration grid = {}) {
    return BackwardFourierEvolutionBondPricer::price(bond.inputs, FourierCallableBondModel{bond.model, grid}, 0.0).take();
}

void BM_TreeCallableBond(benchmark::State& state) {
    const CallableBond bond;
    for (auto _ : state) benchmark::DoNotOptimize(tree_price(bond));
}
BENCHMARK(BM_TreeCallableBond)->Unit(benchmark::kMillisecond);

void BM_FourierCallableBond(benchmark::State& state) {
    const CallableBond bond;
    for (auto _ : state) benchmark::DoNotOptimize(fourier_price(bond));
}
BENCHMARK(BM_FourierCallableBond)->Unit(benchmark::kMillisecond);

// The same on 128 to 2,048 points, one grid a benchmark (for a profiler).
void BM_FourierCallableBondOnPoints(benchmark::State& state) {
    const CallableBond bond;
    const FourierGridConfiguration grid{static_cast<std::uint64_t>(state.range(0)),
                                        FourierGridConfiguration{}.standard_deviations};
    for (auto _ : state) benchmark::DoNotOptimize(fourier_price(bond, grid));
}
BENCHMARK(BM_FourierCallableBondOnPoints)->RangeMultiplier(2)->Range(128, 2048)->Unit(benchmark::kMillisecond);

// Nanoseconds per grid point and step of a Fourier pricing on `points` points
// that took `seconds`.
double per_point_and_step(const CallableBond& bond, double seconds,
                          std::uint64_t points = FourierGridConfiguration{}.points) {
    const BondGrid grid = bond_grid(bond.inputs.cashflows, bond.inputs.valuation_date, bond.model.time_grid).take();
    return seconds / (static_cast<double>(grid.steps) * static_cast<double>(points)) * 1e9;
}

// Seconds per pricing of each, ten pricings each, and their ratio; with the
// Fourier pricing's cost per grid point and step.
void BM_FourierOverTreeRatio(benchmark::State& state) {
    const CallableBond bond;
    double ratio = 0.0;
    double fourier_seconds = 0.0;
    for (auto _ : state) {
        const auto timed = [](auto&& price) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(price());
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const double tree = timed([&] { return tree_price(bond); });
        const double fourier = timed([&] { return fourier_price(bond); });
        ratio = fourier / tree;
        fourier_seconds = fourier / 10.0;
    }
    state.counters["fourier_over_tree"] = ratio;
    state.counters["fourier_ns_per_point_step"] = per_point_and_step(bond, fourier_seconds);
    state.counters["tree_value"] = tree_price(bond);
    state.counters["fourier_value"] = fourier_price(bond);
}
BENCHMARK(BM_FourierOverTreeRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

// Seconds of this thread's processor time: what a pricing costs, without the
// time the machine's other work holds the processor.
double thread_seconds() {
    timespec now{};
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &now);
    return static_cast<double>(now.tv_sec) + 1e-9 * static_cast<double>(now.tv_nsec);
}

// The Fourier step's cost per point and step as the grid grows, in one run: the
// counters fourier_ns_per_point_step_<N> at 128 to 2,048 points, each the least
// processor time of ten pricings per iteration, and the cost at 2,048 over that
// at 256.
void BM_FourierCostPerPointAndStep(benchmark::State& state) {
    const CallableBond bond;
    std::map<std::uint64_t, double> cost;
    for (auto _ : state) {
        for (const std::uint64_t points : {128u, 256u, 512u, 1024u, 2048u}) {
            const FourierGridConfiguration grid{points, FourierGridConfiguration{}.standard_deviations};
            for (int i = 0; i < 10; ++i) {
                const double start = thread_seconds();
                benchmark::DoNotOptimize(fourier_price(bond, grid));
                const double seconds = thread_seconds() - start;
                const double ns = per_point_and_step(bond, seconds, points);
                cost[points] = cost.contains(points) ? std::min(cost[points], ns) : ns;
            }
        }
    }
    for (const auto& [points, ns] : cost) state.counters["fourier_ns_per_point_step_" + std::to_string(points)] = ns;
    state.counters["cost_2048_over_256"] = cost[2048] / cost[256];
}
BENCHMARK(BM_FourierCostPerPointAndStep)->Unit(benchmark::kMillisecond)->Iterations(3);

// Value alone, then value with sensitivities, each timed once per iteration; the
// counters give their ratio, the value and the two derivatives.
template <class Value, class Sensitivities>
void long_bond_ratio(benchmark::State& state, Value&& value, Sensitivities&& sensitivities) {
    const LongCallableBond bond;
    double ratio = 0.0;
    ValueAndSensitivities result;
    double plain = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        plain = value(bond);
        const auto middle = std::chrono::steady_clock::now();
        result = sensitivities(bond);
        const auto end = std::chrono::steady_clock::now();
        ratio = std::chrono::duration<double>(end - middle).count() / std::chrono::duration<double>(middle - start).count();
    }
    state.counters["sens_over_value"] = ratio;
    state.counters["value"] = plain;
    state.counters["recorded_value"] = result.value;
    state.counters["d_rate"] = result.rate_sensitivity;
    state.counters["d_sigma"] = result.sigma_sensitivity;
    state.counters["tape_nodes"] = static_cast<double>(tape_node_count());
}

void BM_Tree30YValueAndSensitivities(benchmark::State& state) {
    long_bond_ratio(state, long_tree_price, long_tree_sensitivities);
}
BENCHMARK(BM_Tree30YValueAndSensitivities)->Unit(benchmark::kMillisecond)->Iterations(1);

void BM_Fourier30YValueAndSensitivities(benchmark::State& state) {
    long_bond_ratio(state, long_fourier_price, long_fourier_sensitivities);
}
BENCHMARK(BM_Fourier30YValueAndSensitivities)->Unit(benchmark::kMillisecond)->Iterations(1);

// SOFR from nine OIS quotes and a normal cube of at-the-money swaptions into 5Y;
// stepped-coupon bonds on `implementation` with the Hull-White sigma calibrated to
// the 2Y x 5Y quote.
PricingEnvironment calibrated_market(PricerImplementation implementation) {
    const MarketIndex sofr(MarketIndex::Tag::SOFR);
    QuoteStore quotes(reference);
    std::vector<std::string> curve_quotes, cube_quotes;
    const auto add = [&](std::string identifier, double mid, std::vector<std::string>& names) {
        quotes.insert(Quote{parse_quote_identifier(identifier, '_').take(), mid, std::nullopt, std::nullopt});
        names.push_back(std::move(identifier));
    };
    const std::pair<const char*, double> ois[] = {{"1M", 0.0430}, {"6M", 0.0415}, {"1Y", 0.0395},
                                                  {"2Y", 0.0370}, {"3Y", 0.0360}, {"5Y", 0.0355},
                                                  {"7Y", 0.0356}, {"10Y", 0.0360}, {"30Y", 0.0362}};
    for (const auto& [tenor, rate] : ois) add(std::string("OIS_USD_SOFR_") + tenor, rate, curve_quotes);
    const std::pair<const char*, double> swaptions[] = {{"1Y", 0.0100}, {"2Y", 0.0095}, {"5Y", 0.0090}};
    for (const auto& [expiry, volatility] : swaptions) {
        add(std::string("Swaption_USD_SOFR_") + expiry + "_5Y_ATM_Normal", volatility, cube_quotes);
    }
    const ModelConfiguration model{ModelConfiguration::HullWhite{
        0.03, ParameterSource<GaussianRateModelParameters>::calibrated(ModelCalibrationConfiguration{
                  {CalibrationSource::Kind::Cube, sofr},
                  {std::vector<Period>{Period(2, TimeUnit::Years)}, std::vector<Period>{Period(5, TimeUnit::Years)},
                   Strike::atm()}})}};
    using Builder = PricingEnvironmentBuilder;
    PricingEnvironment environment = Builder::create();
    environment = Builder::with_quotes(std::move(environment), std::move(quotes));
    environment = Builder::with_curve_configurations(
        std::move(environment), {CurveConfiguration{curve_quotes, std::nullopt, sofr, std::nullopt, true,
                                                    Interpolator::LogLinear, DayCounter::Actual365}});
    environment = Builder::with_volatility_cube_configurations(
        std::move(environment), {VolatilityCubeConfiguration{sofr, VolatilityType::Normal, SmileType::Strike,
                                                             cube_quotes, ExtrapolationPolicy::Flat}});
    environment = Builder::with_pricer_configurations(
        std::move(environment), {{InstrumentType::SteppedCouponBond, implementation, {{sofr, model}}}});
    if (!environment.build().ok()) std::abort();
    return environment;
}

// The 10-year annual 4.5 % bond callable at par from year 3, anchored at an OAS of 0.
BondPosition<SteppedCouponBond> callable_position() {
    MakeSteppedCouponBond make;
    make.identifier = "CALLABLE-10Y";
    make.notional = 100.0;
    make.start_date = reference;
    make.maturity_date = Date::from_ymd(2035, 1, 2);
    make.currency = Currency::USD;
    make.payment_frequency = Frequency::Annual;
    make.coupons = {FixedRateCoupon<DualFwd>{
        CouponRate<DualFwd>{0.045, Frequency::Annual, Compounding::Simple, DayCounter::Actual365}, 1.0, reference,
        reference, reference}};
    make.notional_percentages = {1.0};
    make.call_schedule = {{Date::from_ymd(2028, 1, 2), Date::from_ymd(2034, 1, 2), 100.0}};
    return {make_stepped_coupon_bond(std::move(make)).take(), {BondPricingAnchor::Kind::OAS, 0.0}, std::nullopt,
            Side::LongReceive, std::nullopt};
}

// The value alone and the value with every sensitivity, alternating on one kept
// calibration; the counters give each one's milliseconds and their ratio.
template <class Evaluate>
void time_callable_value_over_sensitivities(benchmark::State& state, PricerImplementation implementation,
                                            Evaluate&& evaluate) {
    const PricingEnvironment environment = calibrated_market(std::move(implementation));
    const std::shared_ptr<const DiscountPolicy> policy = std::make_shared<FixedIncomeDiscountPolicy>(
        std::map<Currency, MarketIndex>{{Currency::USD, MarketIndex(MarketIndex::Tag::SOFR)}}, false);
    const BondPosition<SteppedCouponBond> position = callable_position();
    const std::vector<Request> value_only{Request::Value};
    const std::vector<Request> with_sensitivities{Request::Value, Request::Sensitivities};
    const auto run = [&](const std::vector<Request>& requests) {
        Result<EvaluationResults> results = evaluate(policy, position, requests, environment);
        if (!results.ok()) std::abort();
        return *results->price;
    };
    run(with_sensitivities);  // keeps the calibration
    bench::time_value_over_sensitivities(
        state, [&] { return run(value_only); }, [&] { return run(with_sensitivities); }, "ms", 1e3);
}

void BM_TreeCallableValueOverSensitivities(benchmark::State& state) {
    time_callable_value_over_sensitivities(state, PricerImplementation{PricerImplementation::TreeBased{}},
                                  evaluate_stepped_coupon_bond_on_tree);
}
BENCHMARK(BM_TreeCallableValueOverSensitivities)->Unit(benchmark::kMillisecond);

void BM_FourierCallableValueOverSensitivities(benchmark::State& state) {
    time_callable_value_over_sensitivities(state, PricerImplementation{PricerImplementation::BackwardFourierEvolution{}},
                                  evaluate_stepped_coupon_bond_by_fourier);
}
BENCHMARK(BM_FourierCallableValueOverSensitivities)->Unit(benchmark::kMillisecond);

}  // namespace
