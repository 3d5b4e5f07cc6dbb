// Calibration instruments of a SOFR discount curve: the 18 OIS quotes from 1M to
// 30Y built from their quotes, and their residuals against one trial curve, the
// work of one Newton residual evaluation of the bootstrap. The residual benchmark
// reports the time per instrument residual as "per_residual".
#include <benchmark/benchmark.h>

#include <cmath>
#include <string>
#include <vector>

#include "discount_policies/discount_policy.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/fx_store.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"

namespace corvane {
namespace {

// Instrument building, the trial curve's time axis and the curve set all take this one date. They
// must agree, because pillar times are year fractions measured from it.
const Date reference = Date::from_ymd(2025, 3, 3);
// Kept in order of increasing maturity. TrialCurve appends its pillars in this order, so a new
// tenor has to go in at its place in the sequence for the pillar times to keep rising.
const char* const tenors[] = {"1M", "2M", "3M", "6M", "9M",  "1Y",  "18M", "2Y",  "3Y",
                              "4Y", "5Y", "7Y", "10Y", "12Y", "15Y", "20Y", "25Y", "30Y"};

// Gives each tenor its own level on a gently falling curve: 0.043 for 1M, then 4 basis points less
// per step, down to 0.043 - 17 * 0.0004 = 0.0362 for 30Y.
std::vector<Quote> sofr_quotes() {
    std::vector<Quote> quotes;
    double rate = 0.043;
    for (const char* tenor : tenors) {
        quotes.push_back(Quote{parse_quote_identifier(std::string("OIS_USD_SOFR_") + tenor, '_').take(), rate,
                               std::nullopt, std::nullopt});
        rate -= 0.0004;
    }
    return quotes;
}

// Keeps the order of the quotes, so instrument i belongs to quote i. TrialCurve pairs the two
// vectors by index and relies on this.
std::vector<CalibrationInstrument> build(const std::vector<Quote>& quotes) {
    std::vector<CalibrationInstrument> instruments;
    instruments.reserve(quotes.size());
    for (const Quote& quote : quotes)
        instruments.push_back(calibration_instrument_from_quote(quote, reference, Level::Mid).take());
    return instruments;
}

// The trial curve: log-linear discount factors on the pillars of the instruments.
class TrialCurve final : public CalibrationCurve {
public:
    // Both vectors must have the same length and order: the loop is bounded by the quotes alone
    // and indexes the instruments with the same i.
    TrialCurve(const std::vector<Quote>& quotes, const std::vector<CalibrationInstrument>& instruments) {
        curve_.market_index = MarketIndex(MarketIndex::Tag::SOFR);
        curve_.reference_date = reference;
        curve_.day_counter = DayCounter::Actual360;
        // The node at time 0 with discount factor 1 anchors interpolation ahead of the first
        // pillar. Quote i therefore sits at node i + 1, and 18 quotes give 19 nodes.
        curve_.pillar_times.push_back(0.0);
        curve_.discount_factors.push_back(1.0);
        for (std::size_t i = 0; i < quotes.size(); ++i) {
            const Date pillar = calibration_pillar_date(quotes[i], instruments[i]).take();
            const double t = year_fraction(DayCounter::Actual360, reference, pillar);
            curve_.pillar_times.push_back(t);
            // Reads the quoted rate as a continuously compounded zero rate, which needs no solver:
            // a mid of 0.041 at t = 1 gives exp(-0.041), about 0.9598. The result is a plausible
            // trial point, not a curve that reprices the quotes.
            curve_.discount_factors.push_back(std::exp(-*quotes[i].mid * t));
        }
    }
    Result<double> discount_factor(Date date) const override { return curve_.discount_factor(date); }
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        return curve_.forward_rate(start, end, definition);
    }

private:
    BootstrappedCurve curve_;
};

// The quotes are made before the loop, so parsing their identifiers is not timed. Each iteration
// builds and frees one full vector of instruments.
void BM_BuildSofrCalibrationInstruments(benchmark::State& state) {
    const std::vector<Quote> quotes = sofr_quotes();
    for (auto _ : state) benchmark::DoNotOptimize(build(quotes));
    // kIsRate divides the count by the elapsed time and kInvert turns that into time per
    // instrument. For example, 1000 iterations of 18 instruments in 9 ms give 18000 / 0.009 = 2
    // million per second, shown as 500 ns.
    state.counters["per_instrument"] = benchmark::Counter(
        static_cast<double>(state.iterations() * quotes.size()), benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_BuildSofrCalibrationInstruments);

void BM_SofrCurveResiduals(benchmark::State& state) {
    const std::vector<Quote> quotes = sofr_quotes();
    const std::vector<CalibrationInstrument> instruments = build(quotes);
    const TrialCurve curve(quotes, instruments);
    const SingleCurveCSADiscountPolicy csa(MarketIndex(MarketIndex::Tag::SOFR), Currency::USD);
    const FixedIncomeDiscountPolicy fixed_income;
    const FxStore fx;
    // The curve, both policies and the FX store are declared ahead of the set, so they are
    // destroyed after it.
    CalibrationCurveSet curves(reference, csa, fixed_income, fx);
    curves.insert(MarketIndex(MarketIndex::Tag::SOFR), curve);

    for (auto _ : state) {
        // Summing the residuals and handing over the total makes each result count, so the
        // compiler cannot drop any of the calls.
        double sum = 0.0;
        for (const CalibrationInstrument& instrument : instruments) sum += instrument.residual(curves).value();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_residual"] = benchmark::Counter(
        static_cast<double>(state.iterations() * instruments.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SofrCurveResiduals);

// Same set-up as the residual benchmark, with only the call in the loop changed, so
// per_sensitivity can be compared directly with per_residual.
void BM_SofrCurveQuoteSensitivities(benchmark::State& state) {
    const std::vector<Quote> quotes = sofr_quotes();
    const std::vector<CalibrationInstrument> instruments = build(quotes);
    const TrialCurve curve(quotes, instruments);
    const SingleCurveCSADiscountPolicy csa(MarketIndex(MarketIndex::Tag::SOFR), Currency::USD);
    const FixedIncomeDiscountPolicy fixed_income;
    const FxStore fx;
    CalibrationCurveSet curves(reference, csa, fixed_income, fx);
    curves.insert(MarketIndex(MarketIndex::Tag::SOFR), curve);

    for (auto _ : state) {
        double sum = 0.0;
        for (const CalibrationInstrument& instrument : instruments) sum += instrument.quote_sensitivity(curves).value();
        benchmark::DoNotOptimize(sum);
    }
    state.counters["per_sensitivity"] = benchmark::Counter(
        static_cast<double>(state.iterations() * instruments.size()),
        benchmark::Counter::kIsRate | benchmark::Counter::kInvert);
}
BENCHMARK(BM_SofrCurveQuoteSensitivities);

}  // namespace
}  // namespace corvane
