// The XVA exposure simulation of one netting set of four swaps (quarterly grid over
// ten years, variation margin on): paths per second with one worker and with all
// but one of the machine's processors, their ratio measured in one run, and each
// beside a plain-double reference of the same work. Also a netting set of fifty
// 10Y swaps, a book of 100 netting sets on a monthly grid (cost per swap, date and
// path against the one-set figure, and of USD swaps alone, under a USD/EUR
// configuration and of EUR swaps), the same as ten sets of ten such swaps, and the
// fixture's figures printed in full.
#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cmath>
#include <limits>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <utility>
#include <variant>
#include <vector>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "core/environment/pricing_environment.hpp"
#include "math/box_muller.hpp"
#include "xva/netting_set_run.hpp"

namespace {

using namespace corvane;

const Date reference = Date::from_ymd(2025, 1, 15);
constexpr std::uint64_t paths = 512;

CurveHandle flat_curve(const MarketIndex& index, double rate) {
    std::vector<Date> dates{reference};
    std::vector<DualFwd> factors{DualFwd(1.0)};
    std::vector<std::string> labels;
    for (int y = 1; y <= 12; ++y) {
        dates.push_back(reference.advance(y, TimeUnit::Years));
        factors.emplace_back(std::exp(-rate * year_fraction(DayCounter::Actual365, reference, dates.back())));
        labels.push_back(index.to_string() + "." + std::to_string(y) + "Y");
    }
    std::vector<std::vector<double>> identity(12, std::vector<double>(12, 0.0));
    for (std::size_t k = 0; k < 12; ++k) identity[k][k] = 1.0;
    auto curve = DiscountTermStructure<DualFwd>::create(dates, factors, DayCounter::Actual365,
                                                        Interpolator::LogLinear, true)
                     .take();
    curve = std::move(curve).with_pillar_values({factors.begin() + 1, factors.end()}).take();
    curve = std::move(curve).with_pillar_labels(labels).take();
    return CurveHandle::make(std::move(curve).with_pillar_jacobian(identity));
}

// What a swap's floating leg pays and in which currency: term SOFR (the default),
// overnight SOFR or overnight ESTR.
struct Floating {
    Currency currency = Currency::USD;
    MarketIndex index = MarketIndex::Tag::TermSOFR3m;
};
const Floating term_sofr{};
const Floating overnight_sofr{Currency::USD, MarketIndex::Tag::SOFR};
const Floating overnight_estr{Currency::EUR, MarketIndex::Tag::ESTR};

// Quarterly fixed against floating coupons, starting `forward_months` from the reference date.
std::vector<CashflowClaim> swap(const std::string& id, double notional, double rate, int years,
                                int forward_months = 0, const Floating& floating_leg = term_sofr) {
    std::vector<CashflowClaim> claims;
    for (int q = 1; q <= 4 * years; ++q) {
        const Date start = reference.advance(forward_months + 3 * (q - 1), TimeUnit::Months);
        const Date end = reference.advance(forward_months + 3 * q, TimeUnit::Months);
        for (bool floating : {false, true}) {
            ClaimBuilder builder;
            builder.trade_id = id;
            builder.leg_id = floating ? 1 : 0;
            builder.payment_date = end;
            builder.currency = floating_leg.currency;
            builder.notional = notional;
            builder.side = floating ? Side::LongReceive : Side::PayShort;
            if (floating) {
                builder.evaluation_strategy = FloatingRate{0.0, DayCounter::Actual365};
                builder.fixing_index = floating_leg.index;
                builder.fixing_date = start;
            } else {
                builder.evaluation_strategy = KnownAmount{rate * year_fraction(DayCounter::Actual365, start, end)};
            }
            builder.accrual_start = start;
            builder.accrual_end = end;
            claims.push_back(builder.build().take());
        }
    }
    return claims;
}

// The bench's four swaps: 10Y, 7Y, 5Y and 3Y.
std::vector<CashflowClaim> four_swaps() {
    std::vector<CashflowClaim> claims;
    for (const auto& trade : {swap("A", 1e7, 0.031, 10), swap("B", -5e6, 0.028, 7), swap("C", 2e6, 0.035, 5),
                              swap("D", -3e6, 0.03, 3)}) {
        claims.insert(claims.end(), trade.begin(), trade.end());
    }
    return claims;
}

// Fifty 10Y swaps of both directions, fixed rates spread around the curve.
std::vector<CashflowClaim> fifty_swaps() {
    std::vector<CashflowClaim> claims;
    for (int k = 0; k < 50; ++k) {
        const double notional = (k % 2 == 0 ? 1.0 : -1.0) * (1e6 + 1e5 * k);
        const auto trade = swap("S" + std::to_string(k), notional, 0.025 + 0.0003 * k, 10);
        claims.insert(claims.end(), trade.begin(), trade.end());
    }
    return claims;
}

// The book: `sets` netting sets of 1 to 20 swaps each, 1 to 20 years long, about one in
// six starting 1 to 24 months ahead, of both directions and mixed notionals (a fixed
// stream of pseudo-random draws, the same in every run).
std::vector<std::vector<CashflowClaim>> book(int sets, const Floating& floating_leg = term_sofr) {
    std::uint64_t state = 33;
    const auto draw = [&state](int lowest, int highest) {
        state = state * 6364136223846793005ULL + 1442695040888963407ULL;
        return lowest + static_cast<int>((state >> 33) % static_cast<std::uint64_t>(highest - lowest + 1));
    };
    std::vector<std::vector<CashflowClaim>> book;
    for (int k = 0; k < sets; ++k) {
        std::vector<CashflowClaim> claims;
        const int swaps = draw(1, 20);
        for (int s = 0; s < swaps; ++s) {
            const int years = draw(1, 20);
            const int forward = draw(1, 6) == 1 ? draw(1, 24) : 0;
            const double notional = (draw(0, 1) == 0 ? 1.0 : -1.0) * 1e6 * draw(1, 50);
            const auto trade = swap("N" + std::to_string(k) + "S" + std::to_string(s), notional,
                                    0.025 + 0.0001 * draw(0, 150), years, forward, floating_leg);
            claims.insert(claims.end(), trade.begin(), trade.end());
        }
        book.push_back(std::move(claims));
    }
    return book;
}

// A EUR/USD cross-currency swap: quarterly overnight ESTR against overnight SOFR, the
// notionals exchanged at both ends (EUR notional `notional`, USD at 1.1 per EUR).
std::vector<CashflowClaim> cross_currency_swap(const std::string& id, double notional, int years) {
    std::vector<CashflowClaim> claims;
    const auto add = [&](int leg, Currency currency, double amount, Date start, Date end, Side side,
                         std::optional<MarketIndex> index) {
        ClaimBuilder builder;
        builder.trade_id = id;
        builder.leg_id = leg;
        builder.payment_date = end;
        builder.currency = currency;
        builder.notional = amount;
        builder.side = side;
        if (index) {
            builder.evaluation_strategy = FloatingRate{0.0, DayCounter::Actual360};
            builder.fixing_index = *index;
            builder.fixing_date = start;
            builder.accrual_start = start;
            builder.accrual_end = end;
        } else {
            builder.evaluation_strategy = KnownAmount{1.0};
        }
        claims.push_back(builder.build().take());
    };
    // Starting in a month: both notionals are still to be exchanged.
    const Date first = reference.advance(1, TimeUnit::Months);
    const Date last = first.advance(years, TimeUnit::Years);
    add(0, Currency::EUR, notional, first, first, Side::PayShort, std::nullopt);
    add(1, Currency::USD, 1.1 * notional, first, first, Side::LongReceive, std::nullopt);
    for (int q = 1; q <= 4 * years; ++q) {
        const Date start = first.advance(3 * (q - 1), TimeUnit::Months);
        const Date end = first.advance(3 * q, TimeUnit::Months);
        add(2, Currency::EUR, notional, start, end, Side::LongReceive, MarketIndex(MarketIndex::Tag::ESTR));
        add(3, Currency::USD, 1.1 * notional, start, end, Side::PayShort, MarketIndex(MarketIndex::Tag::SOFR));
    }
    add(4, Currency::EUR, notional, last, last, Side::LongReceive, std::nullopt);
    add(5, Currency::USD, 1.1 * notional, last, last, Side::PayShort, std::nullopt);
    return claims;
}

// A bank's mix: the book's sets with about 70 % of swaps on overnight SOFR, 30 % on
// overnight ESTR, and one set in twenty adding a cross-currency swap.
std::vector<std::vector<CashflowClaim>> mixed_book(int sets) {
    std::vector<std::vector<CashflowClaim>> usd = book(sets, overnight_sofr);
    const std::vector<std::vector<CashflowClaim>> eur = book(sets, overnight_estr);
    std::uint64_t state = 71;
    for (std::size_t k = 0; k < usd.size(); ++k) {
        // The same swaps, each in USD or EUR by a fixed draw.
        std::map<std::string, bool> in_eur;
        std::vector<CashflowClaim> claims;
        for (std::size_t c = 0; c < usd[k].size(); ++c) {
            const auto [entry, fresh] = in_eur.try_emplace(usd[k][c].trade_id, false);
            if (fresh) {
                state = state * 6364136223846793005ULL + 1442695040888963407ULL;
                entry->second = (state >> 33) % 10 < 3;
            }
            claims.push_back(entry->second ? eur[k][c] : usd[k][c]);
        }
        if (k % 20 == 0) {
            const auto cross = cross_currency_swap("N" + std::to_string(k) + "X", 1e7, 5);
            claims.insert(claims.end(), cross.begin(), cross.end());
        }
        usd[k] = std::move(claims);
    }
    return usd;
}

// The run's worker count: every run reads it from the environment.
void use_workers(int workers) { setenv("CORVANE_XVA_WORKERS", std::to_string(workers).c_str(), 1); }

constexpr double model_lambda = 0.03;
constexpr double model_sigma = 0.01;
constexpr double credit_spread = 0.01;
constexpr double recovery = 0.4;
constexpr double funding_spread = 0.005;
constexpr double counterparty_threshold = 1e5;

// One full run (engine build and netting-set run) of netting sets of `claims` with
// `workers` workers, named by their place.
// With `two_currencies`, the configuration of a USD/EUR bank: ESTR and the curve of EUR
// collateralised in USD beside the SOFR curves, LGM on SOFR and ESTR (the collateral
// curve driven by ESTR) and an FX model for EUR.
XvaRunResult run_sets(int workers, const std::vector<std::vector<CashflowClaim>>& netting_sets,
                      Frequency frequency = Frequency::Quarterly, std::uint64_t n_paths = paths,
                      bool two_currencies = false) {
    use_workers(workers);
    PricingEnvironment env = PricingEnvironmentBuilder::create();
    env.quotes = QuoteStore(reference);
    std::vector<std::pair<MarketIndex, double>> curves{{MarketIndex::Tag::SOFR, 0.03},
                                                       {MarketIndex::Tag::TermSOFR3m, 0.034}};
    const MarketIndex collateral = MarketIndex::collateral(Currency::EUR, Currency::USD);
    if (two_currencies) {
        curves.emplace_back(MarketIndex::Tag::ESTR, 0.022);
        curves.emplace_back(collateral, 0.024);
        (void)env.fx.insert(Currency::EUR, Currency::USD, DualFwd(1.1));
    }
    for (const auto& [index, rate] : curves) {
        env.element_maps.discount_curves.insert_or_assign(index, CurveElement{index, flat_curve(index, rate)});
    }
    const auto fixed_sigma = [](double sigma) {
        return ParameterSource<GaussianRateModelParameters>::fixed(GaussianRateModelParameters{sigma});
    };
    XvaEngineConfig config;
    config.model_configs = {
        LgmModelConfig{MarketIndex::Tag::SOFR, model_lambda, fixed_sigma(model_sigma), std::nullopt},
        LgmModelConfig{MarketIndex::Tag::TermSOFR3m, std::nullopt, std::nullopt, MarketIndex(MarketIndex::Tag::SOFR)}};
    if (two_currencies) {
        config.model_configs.push_back(
            LgmModelConfig{MarketIndex::Tag::ESTR, model_lambda, fixed_sigma(0.008), std::nullopt});
        config.model_configs.push_back(
            LgmModelConfig{collateral, std::nullopt, std::nullopt, MarketIndex(MarketIndex::Tag::ESTR)});
        config.fx_configs.push_back(FxModelConfig{Currency::EUR, 0.1, 0.0});
    }
    config.n_paths = n_paths;
    config.seed = 1;
    config.frequency = frequency;
    XvaEngine engine = build_xva_engine(env, config).take();

    CsaTerms terms{MarketIndex::Tag::SOFR, Currency::USD};
    terms.variation_margin = true;
    terms.counterparty_threshold = counterparty_threshold;
    terms.credit_spread = credit_spread;
    terms.recovery = recovery;
    terms.funding_spread = funding_spread;
    std::map<std::string, NettingSet> sets;
    for (std::size_t k = 0; k < netting_sets.size(); ++k) {
        const std::string name = netting_sets.size() == 1 ? "client" : "client" + std::to_string(1000 + k);
        sets.emplace(name, NettingSet::with_csa_terms(netting_sets[k], terms));
    }
    return run_netting_sets(engine, sets).take();
}

XvaRunResult run_once(int workers, const std::vector<CashflowClaim>& claims) { return run_sets(workers, {claims}); }

XvaRunResult run_once(int workers) { return run_once(workers, four_swaps()); }

// The plain-double reference: the same simulation written directly in doubles, with
// the same counts (paths, quarterly dates, one exponential per distinct bond and
// forward of a date, one valuation per alive claim, the collateral step and both
// measures per date) and a hand-written adjoint of each date's value to its answers
// and to the rate state. It stands for what the arithmetic of a run costs on this
// machine at this moment, so the ratio to it means the same on a busy machine.
class PlainReference {
public:
    explicit PlainReference(const std::vector<CashflowClaim>& claims, int step_months = 3) {
        Date last = reference;
        for (const CashflowClaim& claim : claims) last = std::max(last, claim.payment_date);
        for (int q = 0;; ++q) {
            dates_.push_back(reference.advance(step_months * q, TimeUnit::Months));
            if (!(dates_.back() < last)) break;
        }
        const auto time_of = [](Date d) { return year_fraction(DayCounter::Actual365, reference, d); };
        for (const Date d : dates_) times_.push_back(time_of(d));
        const auto h = [](double t) { return (1.0 - std::exp(-model_lambda * t)) / model_lambda; };
        const auto discount = [&](double rate, double t) { return std::exp(-rate * t); };
        dates_plans_.resize(dates_.size());
        for (std::size_t j = 0; j < dates_.size(); ++j) {
            const double t = times_[j];
            const double zeta = model_sigma * model_sigma * t;
            DatePlan& plan = dates_plans_[j];
            std::map<std::pair<Date, Date>, std::size_t> keys;
            // scale and slope of P(t, B | x) / P(t, A | x), one factor per distinct pair.
            const auto factor = [&](double rate, Date a, Date b, bool forward, double accrual) {
                const std::pair<Date, Date> key = forward ? std::pair{a, b} : std::pair{b, Date::null()};
                const auto [entry, fresh] = keys.try_emplace(key, plan.factors.size());
                if (fresh) {
                    const double ha = h(time_of(a));
                    const double hb = h(time_of(b));
                    const double scale = discount(rate, time_of(b)) / discount(rate, time_of(a)) *
                                         std::exp(-0.5 * (hb * hb - ha * ha) * zeta);
                    plan.factors.push_back({scale, hb - ha, forward ? 1.0 / accrual : 0.0});
                }
                return entry->second;
            };
            for (const CashflowClaim& claim : claims) {
                if (!(dates_[j] < claim.payment_date)) continue;
                AliveClaim alive;
                alive.discount = factor(0.03, dates_[j], claim.payment_date, false, 0.0);
                alive.notional = claim.side == Side::LongReceive ? claim.notional : -claim.notional;
                if (const auto* known = std::get_if<KnownAmount>(&claim.evaluation_strategy)) {
                    alive.amount = known->amount;
                } else {
                    const double tau = year_fraction(DayCounter::Actual365, *claim.accrual_start, *claim.accrual_end);
                    alive.tau = tau;
                    if (dates_[j] < *claim.accrual_start) {
                        alive.forward = factor(0.034, *claim.accrual_end, *claim.accrual_start, true, tau);
                    } else {
                        alive.amount = 0.034 * tau;  // fixed before this date
                    }
                }
                plan.claims.push_back(alive);
            }
            if (j + 1 < dates_.size()) plan.remuneration = factor(0.03, dates_[j], dates_[j + 1], false, 0.0);
            const double hd = h(t);
            plan.numeraire_scale = std::exp(0.5 * hd * hd * zeta) / discount(0.03, t);
            plan.numeraire_slope = hd;
            plan.weight = 1.0 / discount(0.03, t);
            plan.survival = std::exp(-credit_spread / (1.0 - recovery) * t);
            if (j > 0) plan.step_volatility = model_sigma * std::sqrt(t - times_[j - 1]);
        }
    }

    // CVA + FVA of `n` paths, with the path sums of their adjoints to the state.
    double run(std::uint64_t n) {
        double total = 0.0;
        double state_adjoint = 0.0;
        std::uint64_t seed = 1;
        const auto uniform = [&seed] {
            seed = seed * 6364136223846793005ULL + 1442695040888963407ULL;
            return (static_cast<double>(seed >> 11) + 0.5) * 0x1.0p-53;
        };
        const std::size_t m = dates_.size();
        std::vector<double> values(m);
        std::vector<double> state_partials(m);
        std::vector<double> answers;
        std::vector<double> exponentials;
        std::vector<double> gradient;
        for (std::uint64_t p = 0; p < n; ++p) {
            double x = 0.0;
            double balance = 0.0;
            double growth = 1.0;
            for (std::size_t j = 0; j < m; ++j) {
                const DatePlan& plan = dates_plans_[j];
                const double u1 = uniform();
                const double z = box_muller(u1, two_pi * uniform());
                x += plan.step_volatility * z;
                answers.resize(plan.factors.size());
                exponentials.resize(plan.factors.size());
                gradient.assign(plan.factors.size(), 0.0);
                for (std::size_t k = 0; k < plan.factors.size(); ++k) {
                    const Factor& f = plan.factors[k];
                    exponentials[k] = std::exp(-f.slope * x);
                    const double bond = f.scale * exponentials[k];
                    answers[k] = f.inverse_accrual != 0.0 ? (bond - 1.0) * f.inverse_accrual : bond;
                }
                double value = 0.0;
                for (const AliveClaim& claim : plan.claims) {
                    const double amount =
                        claim.forward ? answers[*claim.forward] * claim.tau : claim.amount;
                    value += amount * answers[claim.discount] * claim.notional;
                    gradient[claim.discount] += amount * claim.notional;
                    if (claim.forward) gradient[*claim.forward] += claim.tau * answers[claim.discount] * claim.notional;
                }
                double dx = 0.0;
                for (std::size_t k = 0; k < plan.factors.size(); ++k) {
                    const Factor& f = plan.factors[k];
                    const double slope_partial = -f.slope * f.scale * exponentials[k];
                    dx += gradient[k] * (f.inverse_accrual != 0.0 ? slope_partial * f.inverse_accrual : slope_partial);
                }
                const double numeraire = plan.numeraire_scale * std::exp(plan.numeraire_slope * x);
                balance *= growth;
                const double target = value > counterparty_threshold ? value - counterparty_threshold : 0.0;
                balance = target;
                growth = plan.remuneration ? 1.0 / answers[*plan.remuneration] : 1.0;
                values[j] = (value - balance) * plan.weight / numeraire;
                state_partials[j] = dx;
            }
            for (std::size_t j = 1; j < m; ++j) {
                const DatePlan& plan = dates_plans_[j];
                const double previous = dates_plans_[j - 1].survival;
                const double cva = std::max(values[j], 0.0) * (previous - plan.survival) * (1.0 - recovery);
                const double fva = values[j] * funding_spread * (times_[j] - times_[j - 1]);
                total += (cva + fva) / plan.weight;
                state_adjoint += state_partials[j] * (values[j] > 0.0 ? 1.0 : 0.0);
            }
        }
        benchmark::DoNotOptimize(state_adjoint);
        return total / static_cast<double>(n);
    }

    std::size_t date_count() const { return dates_.size(); }

private:
    struct Factor {
        double scale;
        double slope;
        double inverse_accrual;  // 0 for a bond
    };
    struct AliveClaim {
        std::size_t discount = 0;
        std::optional<std::size_t> forward;
        double amount = 0.0;
        double tau = 0.0;
        double notional = 0.0;
    };
    struct DatePlan {
        std::vector<Factor> factors;
        std::vector<AliveClaim> claims;
        std::optional<std::size_t> remuneration;
        double numeraire_scale = 1.0;
        double numeraire_slope = 0.0;
        double weight = 1.0;
        double survival = 1.0;
        double step_volatility = 0.0;
    };
    std::vector<Date> dates_;
    std::vector<double> times_;
    std::vector<DatePlan> dates_plans_;
};

double plain_seconds(const std::vector<CashflowClaim>& claims, int step_months = 3, std::uint64_t n = paths) {
    const auto start = std::chrono::steady_clock::now();
    PlainReference reference_run(claims, step_months);
    benchmark::DoNotOptimize(reference_run.run(n));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Swap-dates of netting sets on a grid of `step_months`: each swap counted on the grid
// dates of its set before its last payment, the unit of the per-swap cost.
double swap_dates(const std::vector<std::vector<CashflowClaim>>& netting_sets, int step_months) {
    double count = 0.0;
    for (const std::vector<CashflowClaim>& claims : netting_sets) {
        std::map<std::string, Date> ends;
        for (const CashflowClaim& claim : claims) {
            Date& end = ends.try_emplace(claim.trade_id, claim.payment_date).first->second;
            end = std::max(end, claim.payment_date);
        }
        for (const auto& [trade, end] : ends) {
            for (int q = 0; reference.advance(step_months * q, TimeUnit::Months) < end; ++q) count += 1.0;
        }
    }
    return count;
}

double seconds_of(int workers, const std::vector<CashflowClaim>& claims) {
    const auto start = std::chrono::steady_clock::now();
    run_once(workers, claims);
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The machine's own limit: the same amount of plain arithmetic (independent
// multiply-add chains, nothing shared, no memory traffic) on one worker and split
// over `workers`. Virtual processors that share cores with each other or with other
// tenants run slower when all are busy, and no program scales better than this.
double arithmetic_seconds(int workers, long total = 1L << 26) {
    const auto start = std::chrono::steady_clock::now();
    tbb::task_arena arena(workers + 1);
    arena.execute([&] {
        tbb::task_group group;
        for (int w = 0; w < workers; ++w) {
            group.run([&] {
                double chains[8] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
                for (long i = 0; i < total / workers; ++i) {
                    for (double& x : chains) x = x * 0.999999 + 1e-7;
                }
                benchmark::DoNotOptimize(chains);
            });
        }
        group.wait();
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// The plain-double reference of the claims run `copies` times at once, one copy per
// worker: what the machine gives many threads of this kind of work (shared caches,
// memory and cores under load), beside the arithmetic's chains, which barely notice.
double plain_copies_seconds(int copies, const std::vector<CashflowClaim>& claims) {
    const auto start = std::chrono::steady_clock::now();
    tbb::task_arena arena(copies + 1);
    arena.execute([&] {
        tbb::task_group group;
        for (int c = 0; c < copies; ++c) group.run([&] { plain_seconds(claims); });
        group.wait();
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// Paths per second of one worker (argument 1) or of every worker (0), with the
// plain-double reference of the same work timed in the same iterations and the
// ratio of the two times.
void BM_XvaRun(benchmark::State& state) {
    const int workers = state.range(0) == 0 ? tbb::this_task_arena::max_concurrency() - 1 : 1;
    const std::vector<CashflowClaim> claims = four_swaps();
    XvaRunResult result;
    double engine = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        result = run_once(workers, claims);
        engine += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        plain += plain_seconds(claims);
    }
    state.counters["workers"] = workers;
    // The fixture's values, to hold changes of the engine against.
    std::string values;
    for (const XvaValueRow& row : result.values) {
        state.counters[row.measure] = row.value;
        values += row.measure + "=" + std::to_string(row.value) + " ";
    }
    state.SetLabel(values);
    const double runs = static_cast<double>(state.iterations());
    state.counters["paths_per_second"] = static_cast<double>(paths) * runs / engine;
    state.counters["plain_paths_per_second"] = static_cast<double>(paths) * runs / plain;
    state.counters["ratio_to_plain"] = engine / plain;
}
BENCHMARK(BM_XvaRun)->Arg(1)->Arg(0)->Unit(benchmark::kMillisecond)->UseRealTime();

// Fifty 10Y swaps in one netting set on one worker: microseconds per path, beside
// the plain-double reference of the same work.
void BM_XvaFiftySwaps(benchmark::State& state) {
    const std::vector<CashflowClaim> claims = fifty_swaps();
    double engine = 0.0;
    double plain = 0.0;
    for (auto _ : state) {
        engine += seconds_of(1, claims);
        plain += plain_seconds(claims);
    }
    const double per_path = 1e6 / (static_cast<double>(paths) * static_cast<double>(state.iterations()));
    state.counters["us_per_path"] = engine * per_path;
    state.counters["plain_us_per_path"] = plain * per_path;
    state.counters["ratio_to_plain"] = engine / plain;
}
BENCHMARK(BM_XvaFiftySwaps)->Unit(benchmark::kMillisecond)->UseRealTime();

// A book of 100 netting sets of 1 to 20 swaps of mixed lengths on a monthly grid, on
// one worker: nanoseconds per swap, date and path, beside the same figure of the
// one-set bench (fifty 10Y swaps, quarterly) and of the plain-double reference of the
// book's work (each set valued on its own grid), all measured in the same iterations.
// Then the same book on overnight coupons, per swap, date and path: its USD swaps
// under SOFR alone (`usd`) and under the two-currency configuration (`usd_two`), the
// same swaps in EUR on ESTR under it (`eur`), and the bank's mix (70 % USD, 30 % EUR,
// a few cross-currency swaps; `mix`), each beside the USD figure. Each the fastest of
// three rounds taken in turns.
void BM_XvaBook(benchmark::State& state) {
    constexpr std::uint64_t book_paths = 64;
    const std::vector<std::vector<CashflowClaim>> sets = book(100);
    const std::vector<CashflowClaim> one_set = fifty_swaps();
    const double book_units = swap_dates(sets, 1) * static_cast<double>(book_paths);
    const double one_set_units = swap_dates({one_set}, 3) * static_cast<double>(paths);
    const std::vector<std::vector<CashflowClaim>> usd = book(100, overnight_sofr);
    const std::vector<std::vector<CashflowClaim>> eur = book(100, overnight_estr);
    const std::vector<std::vector<CashflowClaim>> mix = mixed_book(100);
    const double overnight_units = swap_dates(usd, 1) * static_cast<double>(book_paths);
    const double mix_units = swap_dates(mix, 1) * static_cast<double>(book_paths);
    const auto timed = [](const auto& run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    double engine = 0.0;
    double one = 0.0;
    double plain = 0.0;
    double usd_alone = 0.0;
    double usd_two = 0.0;
    double eur_two = 0.0;
    double mix_two = 0.0;
    // Each figure the fastest of a few rounds, the books taken in turns: on a shared
    // machine a single run mostly measures what else the machine does at the time.
    constexpr int rounds = 3;
    const auto fastest = [](double& best, double seconds) { best = best == 0.0 ? seconds : std::min(best, seconds); };
    for (auto _ : state) {
        double round_engine = 0.0, round_one = 0.0, round_plain = 0.0, round_usd = 0.0, round_usd_two = 0.0,
               round_eur = 0.0, round_mix = 0.0;
        for (int round = 0; round < rounds; ++round) {
            fastest(round_engine, timed([&] { return run_sets(1, sets, Frequency::Monthly, book_paths); }));
            fastest(round_one, seconds_of(1, one_set));
            double plain_sum = 0.0;
            for (const std::vector<CashflowClaim>& claims : sets) plain_sum += plain_seconds(claims, 1, book_paths);
            fastest(round_plain, plain_sum);
            fastest(round_usd, timed([&] { return run_sets(1, usd, Frequency::Monthly, book_paths); }));
            fastest(round_usd_two, timed([&] { return run_sets(1, usd, Frequency::Monthly, book_paths, true); }));
            fastest(round_eur, timed([&] { return run_sets(1, eur, Frequency::Monthly, book_paths, true); }));
            fastest(round_mix, timed([&] { return run_sets(1, mix, Frequency::Monthly, book_paths, true); }));
        }
        engine += round_engine;
        one += round_one;
        plain += round_plain;
        usd_alone += round_usd;
        usd_two += round_usd_two;
        eur_two += round_eur;
        mix_two += round_mix;
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ns_per_swap_date_path"] = 1e9 * engine / runs / book_units;
    state.counters["one_set_ns_per_swap_date_path"] = 1e9 * one / runs / one_set_units;
    state.counters["plain_ns_per_swap_date_path"] = 1e9 * plain / runs / book_units;
    state.counters["over_one_set"] = (engine / book_units) / (one / one_set_units);
    state.counters["ratio_to_plain"] = engine / plain;
    const double usd_ns = 1e9 * usd_alone / runs / overnight_units;
    state.counters["usd_ns_per_swap_date_path"] = usd_ns;
    state.counters["usd_two_ns_per_swap_date_path"] = 1e9 * usd_two / runs / overnight_units;
    state.counters["eur_ns_per_swap_date_path"] = 1e9 * eur_two / runs / overnight_units;
    state.counters["mix_ns_per_swap_date_path"] = 1e9 * mix_two / runs / mix_units;
    state.counters["usd_two_over_usd"] = usd_two / usd_alone;
    state.counters["eur_over_usd"] = eur_two / usd_alone;
    state.counters["mix_over_usd"] = (1e9 * mix_two / runs / mix_units) / usd_ns;
}
BENCHMARK(BM_XvaBook)->Unit(benchmark::kMillisecond)->UseRealTime();

// The same swaps as the one-set bench, in ten netting sets of ten on one worker: the
// cost per swap, date and path beside the one-set figure, both measured in the same
// iterations. Like for like, the ratio is what the number of sets adds.
void BM_XvaTenSets(benchmark::State& state) {
    std::vector<std::vector<CashflowClaim>> sets;
    for (int k = 0; k < 10; ++k) {
        std::vector<CashflowClaim> claims;
        for (int s = 0; s < 10; ++s) {
            const int n = 10 * k + s;
            const double notional = (n % 2 == 0 ? 1.0 : -1.0) * (1e6 + 1e5 * (n % 50));
            std::string id = "S";
            id += std::to_string(n);
            const auto trade = swap(id, notional, 0.025 + 0.0003 * (n % 50), 10);
            claims.insert(claims.end(), trade.begin(), trade.end());
        }
        sets.push_back(std::move(claims));
    }
    const std::vector<CashflowClaim> one_set = fifty_swaps();
    const double ten_units = swap_dates(sets, 3) * static_cast<double>(paths);
    const double one_units = swap_dates({one_set}, 3) * static_cast<double>(paths);
    double ten = 0.0;
    double one = 0.0;
    for (auto _ : state) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run_sets(1, sets));
        ten += std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        one += seconds_of(1, one_set);
    }
    const double runs = static_cast<double>(state.iterations());
    state.counters["ns_per_swap_date_path"] = 1e9 * ten / runs / ten_units;
    state.counters["one_set_ns_per_swap_date_path"] = 1e9 * one / runs / one_units;
    state.counters["over_one_set"] = (ten / ten_units) / (one / one_units);
}
BENCHMARK(BM_XvaTenSets)->Unit(benchmark::kMillisecond)->UseRealTime();

// Every figure of the fixture, values and sensitivities, printed in full once: a
// change of the engine is held against them.
void BM_XvaFigures(benchmark::State& state) {
    XvaRunResult result;
    for (auto _ : state) result = run_once(1);
    for (const XvaValueRow& row : result.values) {
        std::printf("figure %s.%s %.17g\n", row.netting_set.c_str(), row.measure.c_str(), row.value);
    }
    for (const auto& [label, value] : result.sensitivities) std::printf("figure %s %.17g\n", label.c_str(), value);
}
BENCHMARK(BM_XvaFigures)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

// Speed-up of all workers over one, both measured here: the fastest of a few runs
// each, taken in turns, since one run lasts tens of milliseconds and a single one
// mostly measures what else the machine is doing at the time. Beside it, the speed-up
// of plain arithmetic measured in the same turns: what this machine allows. Starting
// and waking the workers costs a parallel run a fixed time, which weighs on a short
// one: the arithmetic is timed at two sizes, its own (about five times the engine's
// work) and the engine's (one worker taking as long as the engine's one-worker run).
// And the throughput of the plain-double reference, one copy per worker against one
// copy alone: the machine's own for work like the engine's. Then a book's speed-up,
// where each set's set-up weighs: 60 sets of SOFR swaps on 1,000 paths, monthly, the
// better of two runs on one worker and on all, beside the machine's.
void BM_XvaSpeedUp(benchmark::State& state) {
    const int all = tbb::this_task_arena::max_concurrency() - 1;
    const std::vector<CashflowClaim> claims = four_swaps();
    double ratio = 0.0;
    double limit = 0.0;
    double same_size_limit = 0.0;
    double plain_throughput = 0.0;
    const std::vector<std::vector<CashflowClaim>> sofr_book = book(60, overnight_sofr);
    double book_ratio = 0.0;
    const auto timed = [](const auto& run) {
        const auto start = std::chrono::steady_clock::now();
        benchmark::DoNotOptimize(run());
        return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    };
    for (auto _ : state) {
        // The arithmetic of the engine's size: as many steps as one worker takes in
        // the engine's one-worker time, from a first run of each.
        const long same_size = std::max(
            1L, static_cast<long>(static_cast<double>(1L << 26) * seconds_of(1, claims) / arithmetic_seconds(1)));
        double one = std::numeric_limits<double>::infinity();
        double many = one;
        double plain_one = one;
        double plain_many = one;
        double small_one = one;
        double small_many = one;
        double copy_one = one;
        double copies = one;
        for (int run = 0; run < 15; ++run) {
            one = std::min(one, seconds_of(1, claims));
            many = std::min(many, seconds_of(all, claims));
            plain_one = std::min(plain_one, arithmetic_seconds(1));
            plain_many = std::min(plain_many, arithmetic_seconds(all));
            small_one = std::min(small_one, arithmetic_seconds(1, same_size));
            small_many = std::min(small_many, arithmetic_seconds(all, same_size));
            copy_one = std::min(copy_one, plain_seconds(claims));
            copies = std::min(copies, plain_copies_seconds(all, claims));
        }
        plain_throughput = static_cast<double>(all) * copy_one / copies;
        ratio = one / many;
        limit = plain_one / plain_many;
        same_size_limit = small_one / small_many;
        double book_one = std::numeric_limits<double>::infinity();
        double book_many = book_one;
        for (int run = 0; run < 2; ++run) {
            book_one = std::min(book_one, timed([&] { return run_sets(1, sofr_book, Frequency::Monthly, 1000); }));
            book_many = std::min(book_many, timed([&] { return run_sets(all, sofr_book, Frequency::Monthly, 1000); }));
        }
        book_ratio = book_one / book_many;
    }
    state.counters["book_speed_up"] = book_ratio;
    state.counters["book_of_machine"] = book_ratio / limit;
    state.counters["machine_speed_up"] = limit;
    state.counters["machine_speed_up_same_size"] = same_size_limit;
    state.counters["workers"] = all;
    state.counters["speed_up"] = ratio;
    // The share of the machine's own speed-up the engine reaches, at both sizes.
    state.counters["of_machine"] = ratio / limit;
    state.counters["of_machine_same_size"] = ratio / same_size_limit;
    state.counters["plain_speed_up"] = plain_throughput;
    state.counters["of_plain"] = ratio / plain_throughput;
}
BENCHMARK(BM_XvaSpeedUp)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace
