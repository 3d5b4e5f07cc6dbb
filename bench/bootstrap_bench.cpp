// Time per bootstrap from quotes: the 18-quote SOFR discount curve (a deposit and
// 17 OIS, 1M to 30Y) with its quote Jacobian, and the chain of that curve and a
// TermSOFR3m projection curve of nine swaps on top of it (which adds the
// cross-curve block of the quote Jacobian). Each run builds the calibration
// instruments (reused from the previous run where the quotes are the same),
// solves, and hands out the active output curves. Also the growth with the number
// of quotes: 40 OIS quotes every 3 months against 10 every year, both out to 10Y,
// timed in one run, and their ratio.
#include <benchmark/benchmark.h>

#include <chrono>
#include <cmath>
#include <limits>
#include <span>

#include <string>
#include <vector>

#include "quotes/quote_identifier.hpp"
#include "rates/bootstrapping/bootstrap_curves.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"
#include "bootstrap_bench_figures.hpp"

namespace corvane {
namespace {

const Date reference = Date::from_ymd(2025, 1, 2);
const MarketIndex sofr(MarketIndex::Tag::SOFR);
const MarketIndex term(MarketIndex::Tag::TermSOFR3m);

void add(QuoteStore& store, CurveConfiguration& configuration, const std::string& identifier, double mid) {
    store.insert(Quote{parse_quote_identifier(identifier, '_').take(), mid, std::nullopt, std::nullopt});
    configuration.quotes.push_back(identifier);
}

CurveConfiguration empty_configuration(const MarketIndex& index) {
    return CurveConfiguration{{}, std::nullopt, index, std::nullopt, true, Interpolator::LogLinear,
                              DayCounter::Actual360};
}

struct Market {
    QuoteStore store{reference};
    BootstrapContext context{{}, {SingleCurveCSADiscountPolicy(sofr, Currency::USD), {}}, FxStore(), nullptr};
};

Market market(bool with_projection) {
    Market m;
    CurveConfiguration discount = empty_configuration(sofr);
    add(m.store, discount, "FixedRateDeposit_USD_SOFR_1W", 0.0431);
    const char* tenors[] = {"1M", "2M", "3M", "6M", "9M", "1Y", "18M", "2Y", "3Y",
                            "4Y", "5Y", "7Y", "10Y", "12Y", "15Y", "20Y", "30Y"};
    const double rates[] = {0.0430, 0.0428, 0.0425, 0.0415, 0.0405, 0.0395, 0.0380, 0.0370, 0.0360,
                            0.0356, 0.0355, 0.0356, 0.0360, 0.0363, 0.0367, 0.0369, 0.0362};
    for (int i = 0; i < 17; ++i) add(m.store, discount, std::string("OIS_USD_SOFR_") + tenors[i], rates[i]);
    m.context.curve_configurations.push_back(discount);
    if (with_projection) {
        CurveConfiguration projection = empty_configuration(term);
        const char* swap_tenors[] = {"1Y", "2Y", "3Y", "5Y", "7Y", "10Y", "15Y", "20Y", "30Y"};
        for (int i = 0; i < 9; ++i)
            add(m.store, projection, std::string("Swap_USD_TermSOFR3m_") + swap_tenors[i], 0.0400 - 0.0004 * i);
        m.context.curve_configurations.push_back(projection);
    }
    return m;
}

// The figures of one bootstrap: per curve in configuration order, the discount
// factor of every node, then every entry of its quote Jacobian by rows; each with
// the scale its deviation is measured against: its own size for a discount
// factor, the largest entry of its row for a Jacobian entry (an entry that comes
// out of cancellation is only known to the row's precision).
struct Figure {
    double value;
    double scale;
};

std::vector<Figure> figures(const Market& m) {
    start_recording();
    auto curves = bootstrap_curves(m.context, m.store, Level::Mid);
    std::vector<Figure> out;
    if (curves) {
        for (const CurveConfiguration& configuration : m.context.curve_configurations) {
            const CurveReadGuard guard = curves->find(configuration.market_index)->borrow();
            const auto& curve = dynamic_cast<const DiscountTermStructure<DualFwd>&>(guard.get());
            for (const DualFwd& df : curve.discount_factors()) out.push_back({df.v(), std::fabs(df.v())});
            for (const auto& row : *curve.pillar_jacobian()) {
                double scale = 0.0;
                for (double entry : row) scale = std::fmax(scale, std::fabs(entry));
                for (double entry : row) out.push_back({entry, scale});
            }
        }
    }
    stop_recording();
    clear_tape();
    return out;
}

// The largest deviation of the fixture's figures from those written down before
// the bootstrap was made faster (infinite when the bootstrap fails or the shape
// differs); held to 1e-12.
double worst_deviation(const Market& m, std::span<const double> expected) {
    const std::vector<Figure> now = figures(m);
    if (now.size() != expected.size()) return std::numeric_limits<double>::infinity();
    double worst = 0.0;
    for (std::size_t i = 0; i < now.size(); ++i)
        worst = std::fmax(worst, std::fabs(now[i].value - expected[i]) / now[i].scale);
    return worst;
}

void BM_FixtureFiguresHeld(benchmark::State& state) {
    double sofr = 0.0, chain = 0.0;
    for (auto _ : state) {
        sofr = worst_deviation(market(false), bootstrap_bench_figures::sofr);
        chain = worst_deviation(market(true), bootstrap_bench_figures::chain);
    }
    state.counters["sofr_worst_relative_deviation"] = sofr;
    state.counters["chain_worst_relative_deviation"] = chain;
    state.counters["held_to_1e-12"] = sofr <= 1e-12 && chain <= 1e-12 ? 1.0 : 0.0;
}
BENCHMARK(BM_FixtureFiguresHeld)->Iterations(1);

void run(benchmark::State& state, bool with_projection) {
    const Market m = market(with_projection);
    start_recording();
    for (auto _ : state) {
        clear_tape();
        auto curves = bootstrap_curves(m.context, m.store, Level::Mid);
        if (!curves) state.SkipWithError(curves.error().to_string().c_str());
        benchmark::DoNotOptimize(curves);
    }
    stop_recording();
}

// n OIS quotes every 120 / n months out to 10Y.
Market ois_market(int n) {
    Market m;
    CurveConfiguration discount = empty_configuration(sofr);
    for (int i = 1; i <= n; ++i)
        add(m.store, discount, "OIS_USD_SOFR_" + std::to_string(i * 120 / n) + "M", 0.0430 - 0.0001 * (i * 40 / n));
    m.context.curve_configurations.push_back(discount);
    return m;
}

void BM_FortyOverTenQuotes(benchmark::State& state) {
    using clock = std::chrono::steady_clock;
    const Market ten = ois_market(10), forty = ois_market(40);
    double ten_seconds = 0.0, forty_seconds = 0.0;
    start_recording();
    for (auto _ : state) {
        clear_tape();
        const auto t0 = clock::now();
        auto few = bootstrap_curves(ten.context, ten.store, Level::Mid);
        const auto t1 = clock::now();
        clear_tape();
        const auto t2 = clock::now();
        auto many = bootstrap_curves(forty.context, forty.store, Level::Mid);
        const auto t3 = clock::now();
        if (!few || !many) state.SkipWithError("bootstrap failed");
        benchmark::DoNotOptimize(few);
        benchmark::DoNotOptimize(many);
        ten_seconds += std::chrono::duration<double>(t1 - t0).count();
        forty_seconds += std::chrono::duration<double>(t3 - t2).count();
    }
    stop_recording();
    const double runs = static_cast<double>(state.iterations());
    state.counters["ten_us"] = 1e6 * ten_seconds / runs;
    state.counters["forty_us"] = 1e6 * forty_seconds / runs;
    state.counters["forty_over_ten"] = forty_seconds / ten_seconds;
}
BENCHMARK(BM_FortyOverTenQuotes)->Unit(benchmark::kMicrosecond);

void BM_SofrCurveWithQuoteJacobian(benchmark::State& state) { run(state, false); }
BENCHMARK(BM_SofrCurveWithQuoteJacobian)->Unit(benchmark::kMicrosecond);

void BM_SofrAndTermSofrChain(benchmark::State& state) { run(state, true); }
BENCHMARK(BM_SofrAndTermSofrChain)->Unit(benchmark::kMicrosecond);

}  // namespace
}  // namespace corvane
