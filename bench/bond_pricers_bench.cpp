// Plain-number pricing of a 10-year annual 4.5 % bond callable at par from year 3,
// on the Hull-White lattice and by backward Fourier evolution (1024 points), with
// the default grid of 48 steps a year; also the Fourier-over-tree time ratio
// measured in one run.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <optional>
#include <vector>

#include "pricers/fixedincome/backward_fourier_bond_pricer.hpp"
#include "pricers/fixedincome/tree_based_bond_pricer.hpp"

namespace {

using namespace corvane;

const Date reference = Date::from_ymd(2025, 1, 2);

class FlatCurve final : public YieldTermStructure<double> {
public:
    Date reference_date() const override { return reference; }
    Result<double> discount_factor(Date date) const override {
        return discount_factor_from_time(year_fraction(DayCounter::Actual365, reference, date));
    }
    Result<double> forward_rate(Date, Date, Compounding, Frequency) const override { return 0.035; }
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
                                    std::nullopt,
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

double tree_price(const CallableBond& bond) { return TreeBasedBondPricer::price(bond.inputs, bond.model, 0.0).take(); }

double fourier_price(const CallableBond& bond) {
    return BackwardFourierEvolutionBondPricer::price(bond.inputs, FourierCallableBondModel{bond.model, {}}, 0.0).take();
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

// Seconds per pricing of each, ten pricings each, and their ratio.
void BM_FourierOverTreeRatio(benchmark::State& state) {
    const CallableBond bond;
    double ratio = 0.0;
    for (auto _ : state) {
        const auto timed = [](auto&& price) {
            const auto start = std::chrono::steady_clock::now();
            for (int i = 0; i < 10; ++i) benchmark::DoNotOptimize(price());
            return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        };
        const double tree = timed([&] { return tree_price(bond); });
        const double fourier = timed([&] { return fourier_price(bond); });
        ratio = fourier / tree;
    }
    state.counters["fourier_over_tree"] = ratio;
    state.counters["tree_value"] = tree_price(bond);
    state.counters["fourier_value"] = fourier_price(bond);
}
BENCHMARK(BM_FourierOverTreeRatio)->Unit(benchmark::kMillisecond)->Iterations(3);

}  // namespace
