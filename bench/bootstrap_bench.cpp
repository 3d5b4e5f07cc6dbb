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
#include <variant>
#include <vector>

#include "bootstrap_bench_figures.hpp"
#include "instruments/calibration/calibration_instrument_data.hpp"
#include "quotes/quote_identifier.hpp"
#include "rates/bootstrapping/bootstrap_curves.hpp"
#include "rates/yieldtermstructure/discount_term_structure.hpp"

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
    BootstrapContext context{
        quote_calibration_instruments(), {}, {SingleCurveCSADiscountPolicy(sofr, Currency::USD), {}}, FxStore(), nullptr};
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


// The plain-double reference: the same quotes solved by hand on the same coupon
// dates (log-linear discount factors on Actual/360 times, Newton from 0.99 with
// the same step halving, hand-written residual derivatives, then the quote
// Jacobian by the implicit-function rule and, for the projection curve, the chain
// through the discount curve). Overnight coupons compound to D(start) / D(end);
// term coupons read the simple forward over their own accrual.
namespace by_hand {

// c x D[p] x D[s] / D[e]; an absent look-up is -1. Look-ups name a curve and a time.
struct Term {
    double c;
    int p, s, e;
};
struct Lookup {
    int curve;
    double t;
    int a = 0, b = 0;  // the segment of t on its curve's knots
    double w = 0.0;
};
// residual = sum of terms + constant; d residual / d quote = sum of the terms
// marked `scales` / quote + quote_slope.
struct Equation {
    std::vector<Term> terms;
    std::vector<bool> scales;
    double constant = 0.0;
    double quote = 0.0;
    double quote_slope = 0.0;
};
struct Problem {
    std::vector<Lookup> lookups;
    std::vector<std::vector<Equation>> curves;  // per curve, its entries
    std::vector<std::vector<double>> knots;     // per curve, 0 then the pillar times
};

double time_of(Date d) { return double(Date::days_between(d, reference)) / 360.0; }

Problem problem(const Market& m) {
    Problem out;
    for (CurveConfiguration configuration : m.context.curve_configurations) {
        (void)build_calibration_instruments(quote_calibration_instruments(), configuration, m.store, Level::Mid, std::nullopt);
        const int curve = int(out.curves.size());
        // One look-up per distinct date and curve.
        auto look = [&](int c, Date d) {
            const double t = time_of(d);
            for (std::size_t i = 0; i < out.lookups.size(); ++i)
                if (out.lookups[i].curve == c && out.lookups[i].t == t) return int(i);
            out.lookups.push_back({c, t});
            return int(out.lookups.size()) - 1;
        };
        std::vector<Equation> equations;
        std::vector<double> knots{0.0};
        for (const CalibrationEntry& entry : *configuration.calibration_instruments) {
            knots.push_back(time_of(entry.pillar_date));
            Equation eq;
            eq.quote = entry.value;
            const auto& instrument = calibration_data(entry.instrument).instrument;
            auto add = [&](Term t, bool scales) {
                eq.terms.push_back(t);
                eq.scales.push_back(scales);
            };
            if (const auto* deposit = std::get_if<FixedRateDeposit<double>>(&instrument)) {
                const double yf = deposit->leg.rate->year_fraction(deposit->start_date, deposit->maturity_date);
                add({1.0 / yf, -1, look(curve, deposit->start_date), look(curve, deposit->maturity_date)}, false);
                eq.constant = -1.0 / yf - entry.value;
                eq.quote_slope = -1.0;
            } else {
                const std::vector<Leg<double>>& legs = std::holds_alternative<OIS>(instrument)
                                                           ? std::get<OIS>(instrument).legs
                                                           : std::get<Swap<double>>(instrument).legs;
                for (const Leg<double>& leg : legs) {
                    const double sign = leg.side == Side::LongReceive ? 1.0 : -1.0;
                    for (const Cashflow<double>& flow : leg.cashflows) {
                        if (const auto* fixed = std::get_if<FixedRateCoupon<double>>(&flow)) {
                            add({sign * fixed_coupon_amount(*fixed), look(0, fixed->payment_date), -1, -1}, true);
                        } else if (const auto* floating = std::get_if<FloatingRateCoupon<double>>(&flow)) {
                            const int p = look(0, floating->payment_date());
                            add({sign * floating->notional(), p, look(curve, floating->accrual_start()),
                                 look(curve, floating->accrual_end())},
                                false);
                            add({-sign * floating->notional(), p, -1, -1}, false);
                        }
                    }
                }
            }
            equations.push_back(std::move(eq));
        }
        out.curves.push_back(std::move(equations));
        out.knots.push_back(std::move(knots));
    }
    for (Lookup& l : out.lookups) {
        const std::vector<double>& knots = out.knots[l.curve];
        std::size_t b = 1;
        while (b + 1 < knots.size() && knots[b] < l.t) ++b;
        l.a = int(b - 1);
        l.b = int(b);
        l.w = (l.t - knots[b - 1]) / (knots[b] - knots[b - 1]);
    }
    return out;
}

// The discount factor of a look-up on the node values y (log-linear, the last
// segment continued beyond the last knot), with its two node weights.
struct Read {
    double d;
    int a, b;
    double da, db;
};
Read read(const Lookup& l, const std::vector<double>& y) {
    const double d = std::exp((1.0 - l.w) * std::log(y[l.a]) + l.w * std::log(y[l.b]));
    return {d, l.a, l.b, (1.0 - l.w) * d / y[l.a], l.w * d / y[l.b]};
}

// Gaussian elimination with partial pivoting: solves A X = B in place (B by columns).
void solve(std::vector<std::vector<double>> a, std::vector<std::vector<double>>& b) {
    const std::size_t n = a.size(), m = b.empty() ? 0 : b[0].size();
    for (std::size_t k = 0; k < n; ++k) {
        std::size_t pivot = k;
        for (std::size_t i = k + 1; i < n; ++i)
            if (std::fabs(a[i][k]) > std::fabs(a[pivot][k])) pivot = i;
        std::swap(a[k], a[pivot]);
        std::swap(b[k], b[pivot]);
        for (std::size_t i = k + 1; i < n; ++i) {
            const double f = a[i][k] / a[k][k];
            for (std::size_t j = k; j < n; ++j) a[i][j] -= f * a[k][j];
            for (std::size_t j = 0; j < m; ++j) b[i][j] -= f * b[k][j];
        }
    }
    for (std::size_t k = n; k-- > 0;)
        for (std::size_t j = 0; j < m; ++j) {
            double v = b[k][j];
            for (std::size_t i = k + 1; i < n; ++i) v -= a[k][i] * b[i][j];
            b[k][j] = v / a[k][k];
        }
}

// Solves every curve in order; returns per curve its nodes and quote Jacobian
// (columns: every quote of the curves so far).
struct Solved {
    std::vector<std::vector<double>> nodes;
    std::vector<std::vector<std::vector<double>>> jacobians;
};
Solved bootstrap(const Problem& pb) {
    Solved out;
    std::size_t quotes = 0;
    for (std::size_t c = 0; c < pb.curves.size(); ++c) {
        const std::vector<Equation>& eqs = pb.curves[c];
        const std::size_t n = eqs.size();
        std::vector<double> y(n + 1, 0.99);
        y[0] = 1.0;
        std::vector<std::vector<double>> cross(n, std::vector<double>(c > 0 ? out.nodes[0].size() - 1 : 0, 0.0));
        auto evaluate = [&](const std::vector<double>& ys, std::vector<double>& r,
                            std::vector<std::vector<double>>* jac) {
            std::vector<Read> reads(pb.lookups.size());
            for (std::size_t i = 0; i < pb.lookups.size(); ++i) {
                const Lookup& l = pb.lookups[i];
                if (l.curve == int(c)) reads[i] = read(l, ys);
                else if (l.curve < int(c)) reads[i] = read(l, out.nodes[l.curve]);
            }
            r.assign(n, 0.0);
            if (jac) jac->assign(n, std::vector<double>(n, 0.0));
            for (auto& row : cross) std::fill(row.begin(), row.end(), 0.0);
            for (std::size_t k = 0; k < n; ++k) {
                double total = eqs[k].constant;
                for (const Term& term : eqs[k].terms) {
                    double v = term.c;
                    if (term.p >= 0) v *= reads[term.p].d;
                    if (term.s >= 0) v *= reads[term.s].d / reads[term.e].d;
                    total += v;
                    if (!jac) continue;
                    auto spread = [&](int i, double power) {
                        const Read& rd = reads[i];
                        const double g = v * power / rd.d;
                        const int curve = pb.lookups[i].curve;
                        if (curve == int(c)) {
                            if (rd.a > 0) (*jac)[k][rd.a - 1] += g * rd.da;
                            (*jac)[k][rd.b - 1] += g * rd.db;
                        } else {
                            if (rd.a > 0) cross[k][rd.a - 1] += g * rd.da;
                            cross[k][rd.b - 1] += g * rd.db;
                        }
                    };
                    if (term.p >= 0) spread(term.p, 1.0);
                    if (term.s >= 0) spread(term.s, 1.0), spread(term.e, -1.0);
                }
                r[k] = total;
            }
        };
        auto norm = [](const std::vector<double>& r) {
            double v = 0.0;
            for (double x : r) v = std::fmax(v, std::fabs(x));
            return v;
        };
        std::vector<double> r;
        std::vector<std::vector<double>> jac;
        for (int iteration = 0; iteration < 200; ++iteration) {
            evaluate(y, r, &jac);
            const double current = norm(r);
            if (current < 1e-12) break;
            std::vector<std::vector<double>> d(n, std::vector<double>(1));
            for (std::size_t k = 0; k < n; ++k) d[k][0] = r[k];
            solve(jac, d);
            std::vector<double> trial(n + 1, 1.0), rt;
            for (double lambda = 1.0; lambda > 1e-4; lambda *= 0.5) {
                bool positive = true;
                for (std::size_t i = 0; i < n; ++i) {
                    trial[i + 1] = std::fma(d[i][0], -lambda, y[i + 1]);
                    positive = positive && trial[i + 1] > 0.0;
                }
                if (!positive) continue;
                evaluate(trial, rt, nullptr);
                if (norm(rt) <= current) break;
            }
            y = trial;
        }
        evaluate(y, r, &jac);
        // d y / d q = -J^-1 (diag(d r / d q) | cross x J_previous).
        const std::size_t width = quotes + n;
        std::vector<std::vector<double>> rhs(n, std::vector<double>(width, 0.0));
        for (std::size_t k = 0; k < n; ++k) {
            const Equation& eq = eqs[k];
            double slope = eq.quote_slope;
            for (std::size_t t = 0; t < eq.terms.size(); ++t) {
                if (!eq.scales[t]) continue;
                const Term& term = eq.terms[t];
                slope += term.c * read(pb.lookups[term.p], c == 0 ? y : out.nodes[0]).d / eq.quote;
            }
            rhs[k][quotes + k] = -slope;
            for (std::size_t j = 0; c > 0 && j < quotes; ++j) {
                double v = 0.0;
                for (std::size_t i = 0; i < cross[k].size(); ++i) v -= cross[k][i] * out.jacobians[0][i][j];
                rhs[k][j] = v;
            }
        }
        solve(jac, rhs);
        out.nodes.push_back(y);
        out.jacobians.push_back(rhs);
        quotes += n;
    }
    return out;
}

}  // namespace by_hand

// Times the bootstrap and, in the same run, the plain-double reference of the
// same quotes; reports both, their ratio, and how far the reference's discount
// factors lie from the bootstrap's (the two solve the same equations).
void run(benchmark::State& state, bool with_projection) {
    using clock = std::chrono::steady_clock;
    const Market m = market(with_projection);
    const by_hand::Problem problem = by_hand::problem(m);
    // Repeated builds keep their calibration entries, as the pricing environment does.
    CalibrationEntryCache cache;
    BootstrapContext context = m.context;
    context.entry_cache = &cache;
    double seconds = 0.0, reference_seconds = 0.0, distance = 0.0;
    start_recording();
    for (auto _ : state) {
        clear_tape();
        const auto t0 = clock::now();
        auto curves = bootstrap_curves(context, m.store, Level::Mid);
        const auto t1 = clock::now();
        const by_hand::Solved solved = by_hand::bootstrap(problem);
        const auto t2 = clock::now();
        if (!curves) state.SkipWithError(curves.error().to_string().c_str());
        benchmark::DoNotOptimize(curves);
        benchmark::DoNotOptimize(solved);
        seconds += std::chrono::duration<double>(t1 - t0).count();
        reference_seconds += std::chrono::duration<double>(t2 - t1).count();
        if (!curves || distance != 0.0) continue;
        for (std::size_t c = 0; c < solved.nodes.size(); ++c) {
            const CurveReadGuard guard = curves->find(m.context.curve_configurations[c].market_index)->borrow();
            const auto& curve = dynamic_cast<const DiscountTermStructure<DualFwd>&>(guard.get());
            for (std::size_t i = 0; i < solved.nodes[c].size(); ++i)
                distance = std::fmax(distance, std::fabs(curve.discount_factors()[i].v() - solved.nodes[c][i]));
        }
    }
    stop_recording();
    const double runs = static_cast<double>(state.iterations());
    state.counters["us"] = 1e6 * seconds / runs;
    state.counters["reference_us"] = 1e6 * reference_seconds / runs;
    state.counters["over_reference"] = seconds / reference_seconds;
    state.counters["reference_df_distance"] = distance;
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
    CalibrationEntryCache ten_cache, forty_cache;
    BootstrapContext ten_context = ten.context, forty_context = forty.context;
    ten_context.entry_cache = &ten_cache;
    forty_context.entry_cache = &forty_cache;
    double ten_seconds = 0.0, forty_seconds = 0.0;
    start_recording();
    for (auto _ : state) {
        clear_tape();
        const auto t0 = clock::now();
        auto few = bootstrap_curves(ten_context, ten.store, Level::Mid);
        const auto t1 = clock::now();
        clear_tape();
        const auto t2 = clock::now();
        auto many = bootstrap_curves(forty_context, forty.store, Level::Mid);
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
