/*
 * Measures how long hand-written work takes on this machine, as a yardstick for engine run times.
 * Construction of the simulation turns claims into one plan per grid date, holding what does not
 * depend on the random state, and its run then walks paths over those plans. plain_seconds times
 * both steps together, and plain_copies_seconds runs several such simulations side by side.
 * arithmetic_seconds needs no claims and times bare multiply-add chains shared among tasks.
 */
#include "xva_bench_reference.hpp"

#include <benchmark/benchmark.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <map>
#include <optional>
#include <utility>
#include <variant>
#include <vector>

#include <tbb/task_arena.h>
#include <tbb/task_group.h>

#include "math/box_muller.hpp"

namespace corvane::xva_bench {
namespace {

// The plain-double reference: the same simulation written directly in doubles, with
// the same counts (paths, quarterly dates, one exponential per distinct bond and
// forward of a date, one valuation per alive claim, the collateral step and both
// measures per date) and a hand-written adjoint of each date's value to its answers
// and to the rate state. It stands for what the arithmetic of a run costs on this
// machine at this moment, so the ratio to it means the same on a busy machine.
class PlainReference {
public:
    // Claims are read only here; run works from the plans. Discounting is at 0.03 and forwards at
    // 0.034, the SOFR and term SOFR rates of run_sets, whatever a claim's index. Floating claims
    // must carry both accrual dates.
    explicit PlainReference(const std::vector<CashflowClaim>& claims, int step_months = 3) {
        Date last = reference;
        for (const CashflowClaim& claim : claims) last = std::max(last, claim.payment_date);
        // The grid ends at the first date on or after the last payment: a 10Y swap at 3 months
        // gives 41 dates. Without claims it is the reference date alone. step_months must be
        // positive.
        for (int q = 0;; ++q) {
            dates_.push_back(reference.advance(step_months * q, TimeUnit::Months));
            if (!(dates_.back() < last)) break;
        }
        const auto time_of = [](Date d) { return year_fraction(DayCounter::Actual365, reference, d); };
        for (const Date d : dates_) times_.push_back(time_of(d));
        // Sensitivity of a bond maturing at t to the state: h(1) is about 0.985 with lambda 0.03.
        const auto h = [](double t) { return (1.0 - std::exp(-model_lambda * t)) / model_lambda; };
        const auto discount = [&](double rate, double t) { return std::exp(-rate * t); };
        dates_plans_.resize(dates_.size());
        for (std::size_t j = 0; j < dates_.size(); ++j) {
            const double t = times_[j];
            // Variance of the state at t. The squares of the step volatilities below add up to it,
            // which keeps simulated bonds in line with the curve.
            const double zeta = model_sigma * model_sigma * t;
            DatePlan& plan = dates_plans_[j];
            std::map<std::pair<Date, Date>, std::size_t> keys;
            // scale and slope of P(t, B | x) / P(t, A | x), one factor per distinct pair.
            const auto factor = [&](double rate, Date a, Date b, bool forward, double accrual) {
                // A bond is keyed by maturity alone because it starts at the plan's date; the null
                // date keeps it apart from forwards. The rate is not in the key, so each kind must
                // use a single rate.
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
                // A payment on the grid date itself no longer counts, so the last date has no
                // claims.
                if (!(dates_[j] < claim.payment_date)) continue;
                AliveClaim alive;
                alive.discount = factor(0.03, dates_[j], claim.payment_date, false, 0.0);
                alive.notional = claim.side == Side::LongReceive ? claim.notional : -claim.notional;
                if (const auto* known = std::get_if<KnownAmount>(&claim.evaluation_strategy)) {
                    alive.amount = known->amount;
                } else {
                    const double tau = year_fraction(DayCounter::Actual365, *claim.accrual_start, *claim.accrual_end);
                    alive.tau = tau;
                    // With accrual end as a and accrual start as b, the ratio is 1 + tau *
                    // forward. On the first date, with tau 0.25, it is exp(0.0085) = 1.008536, and
                    // 0.008536 / 0.25 gives about 0.0341.
                    if (dates_[j] < *claim.accrual_start) {
                        alive.forward = factor(0.034, *claim.accrual_end, *claim.accrual_start, true, tau);
                    } else {
                        alive.amount = 0.034 * tau;  // fixed before this date
                    }
                }
                plan.claims.push_back(alive);
            }
            // A claim paid on the next grid date has the same key and shares this factor, saving
            // an exponential.
            if (j + 1 < dates_.size()) plan.remuneration = factor(0.03, dates_[j], dates_[j + 1], false, 0.0);
            const double hd = h(t);
            plan.numeraire_scale = std::exp(0.5 * hd * hd * zeta) / discount(0.03, t);
            plan.numeraire_slope = hd;
            plan.weight = 1.0 / discount(0.03, t);
            // The default intensity is spread over loss: 0.01 / 0.6 = 0.01667 a year, so one-year
            // survival is about 0.9835.
            plan.survival = std::exp(-credit_spread / (1.0 - recovery) * t);
            // The first date keeps volatility 0, so x is 0 there on each path.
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
            // The added half keeps the draw above 0, at least 2^-54, so the logarithm in
            // Box-Muller stays finite.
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
                // Drawn in its own statement, since the order of two calls within one argument
                // list is unspecified.
                const double u1 = uniform();
                const double z = box_muller(u1, two_pi * uniform());
                x += plan.step_volatility * z;
                answers.resize(plan.factors.size());
                exponentials.resize(plan.factors.size());
                // Zeroed for each date because claims add to it; the other two are overwritten in
                // full.
                gradient.assign(plan.factors.size(), 0.0);
                for (std::size_t k = 0; k < plan.factors.size(); ++k) {
                    const Factor& f = plan.factors[k];
                    exponentials[k] = std::exp(-f.slope * x);
                    const double bond = f.scale * exponentials[k];
                    answers[k] = f.inverse_accrual != 0.0 ? (bond - 1.0) * f.inverse_accrual : bond;
                }
                double value = 0.0;
                for (const AliveClaim& claim : plan.claims) {
                    // Tests whether an index is present, not its value: 0 is a valid position.
                    const double amount =
                        claim.forward ? answers[*claim.forward] * claim.tau : claim.amount;
                    value += amount * answers[claim.discount] * claim.notional;
                    // Product rule on amount * discount * notional; claims that share a factor add
                    // up in one slot.
                    gradient[claim.discount] += amount * claim.notional;
                    if (claim.forward) gradient[*claim.forward] += claim.tau * answers[claim.discount] * claim.notional;
                }
                double dx = 0.0;
                for (std::size_t k = 0; k < plan.factors.size(); ++k) {
                    const Factor& f = plan.factors[k];
                    // Chain rule from the answers to the state, reusing the stored exponentials.
                    const double slope_partial = -f.slope * f.scale * exponentials[k];
                    dx += gradient[k] * (f.inverse_accrual != 0.0 ? slope_partial * f.inverse_accrual : slope_partial);
                }
                const double numeraire = plan.numeraire_scale * std::exp(plan.numeraire_slope * x);
                balance *= growth;
                // Only the excess over the threshold is asked for: a value of 250,000 gives
                // 150,000 and leaves 100,000 exposed, while a negative value gives 0.
                const double target = value > counterparty_threshold ? value - counterparty_threshold : 0.0;
                balance = target;
                growth = plan.remuneration ? 1.0 / answers[*plan.remuneration] : 1.0;
                values[j] = (value - balance) * plan.weight / numeraire;
                state_partials[j] = dx;
            }
            for (std::size_t j = 1; j < m; ++j) {
                const DatePlan& plan = dates_plans_[j];
                const double previous = dates_plans_[j - 1].survival;
                // Each term covers the interval ending at date j. For 100,000 over the first 90
                // days, CVA is 100,000 * 0.0041 * 0.6, about 246, and FVA 100,000 * 0.005 *
                // 0.2466, about 123, both before the numeraire. FVA keeps the value's sign; CVA is
                // floored at 0.
                const double cva = std::max(values[j], 0.0) * (previous - plan.survival) * (1.0 - recovery);
                const double fva = values[j] * funding_spread * (times_[j] - times_[j - 1]);
                total += (cva + fva) / plan.weight;
                state_adjoint += state_partials[j] * (values[j] > 0.0 ? 1.0 : 0.0);
            }
        }
        // The adjoint is not returned, so without this the compiler could drop the work behind it.
        benchmark::DoNotOptimize(state_adjoint);
        // n must be positive: 0 would give 0 / 0, a NaN.
        return total / static_cast<double>(n);
    }

    std::size_t date_count() const { return dates_.size(); }

private:
    struct Factor {
        double scale;
        double slope;
        double inverse_accrual;  // 0 for a bond
    };
    // discount and forward are positions in the same plan's factors, which stay valid as that
    // vector grows. Without a forward, amount is used instead.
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

}  // namespace

double plain_seconds(const std::vector<CashflowClaim>& claims, int step_months, std::uint64_t n) {
    const auto start = std::chrono::steady_clock::now();
    PlainReference reference_run(claims, step_months);
    benchmark::DoNotOptimize(reference_run.run(n));
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double arithmetic_seconds(int workers, long total) {
    const auto start = std::chrono::steady_clock::now();
    // The extra slot is for the calling thread, which joins the arena through execute.
    tbb::task_arena arena(workers + 1);
    arena.execute([&] {
        tbb::task_group group;
        for (int w = 0; w < workers; ++w) {
            group.run([&] {
                // Each step needs the one before it. The chains drift towards 0.1, where the added
                // 1e-7 balances the 1e-6 share lost, so they neither overflow nor vanish.
                double chains[8] = {1.0, 2.0, 3.0, 4.0, 5.0, 6.0, 7.0, 8.0};
                // Whole division: 10 steps over 4 workers are 2 each, 8 in all.
                for (long i = 0; i < total / workers; ++i) {
                    for (double& x : chains) x = x * 0.999999 + 1e-7;
                }
                benchmark::DoNotOptimize(chains);
            });
        }
        // The tasks hold references to this call's variables, so they must end before it returns.
        group.wait();
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

double plain_copies_seconds(int copies, const std::vector<CashflowClaim>& claims) {
    const auto start = std::chrono::steady_clock::now();
    tbb::task_arena arena(copies + 1);
    arena.execute([&] {
        tbb::task_group group;
        // Each copy is a full simulation with its own plans, sharing only the claims, which it
        // just reads. Work grows with `copies`, and the time runs until the slowest ends.
        for (int c = 0; c < copies; ++c) group.run([&] { plain_seconds(claims); });
        group.wait();
    });
    return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

}  // namespace corvane::xva_bench
