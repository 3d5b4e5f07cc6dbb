#include "rates/bootstrapping/credit_curve_bootstrapper.hpp"

#include <algorithm>
#include <cmath>
#include <map>
#include <memory>
#include <string>
#include <utility>
#include <variant>

#include "foundation/errors/internal_fault.hpp"
#include "foundation/text/float_text.hpp"
#include "foundation/text/readable_text.hpp"
#include "indices/shown_index.hpp"
#include "rates/bootstrapping/bisect.hpp"
#include "rates/bootstrapping/pillar_bounds.hpp"
#include "time/schedule.hpp"

namespace corvane {

namespace {

constexpr double floor_hazard = 1e-12;
constexpr double max_hazard = 20.0;
constexpr double solve_tolerance = 1e-12;
constexpr int solve_iterations = 200;
constexpr double jacobian_bump = 1e-6;
// How far from par, per unit notional, a pillar's CDS may stay at the floor hazard.
constexpr double par_tolerance = 1e-10;

struct CreditPillar {
    double value;
    Date maturity;
    std::string identifier;
};

// Integrated hazard up to t over the first hazards.size() pillars: each interval
// (t(j-1), t(j)] contributes its hazard times the part of it below t.
double fixed_integrated_hazard(std::span<const double> pillar_times, std::span<const double> hazards, double t) {
    double integrated = 0.0;
    double previous = 0.0;
    for (std::size_t j = 0; j < hazards.size(); ++j) {
        if (previous < t) integrated += hazards[j] * (std::min(t, pillar_times[j]) - previous);
        previous = pillar_times[j];
    }
    return integrated;
}

std::vector<double> pillar_times(const CreditStrip& strip) {
    std::vector<double> times;
    times.reserve(strip.pillar_dates.size());
    for (Date d : strip.pillar_dates) times.push_back(year_fraction(strip.day_counter, strip.reference_date, d));
    return times;
}

// What one pillar's par residual needs of each premium period, none of which
// depends on the trial hazard: accrual, discount factor, the fixed part of the
// integrated hazard at the period end and the time the trial hazard acts over.
struct PremiumPeriod {
    double accrual;
    double discount_factor;
    double fixed_hazard;
    double trial_time;
};

Result<std::vector<PremiumPeriod>> premium_periods(const CreditStrip& strip, std::span<const double> times,
                                                   std::span<const double> hazards,
                                                   std::span<const Date> premium_dates) {
    const double last_fixed = hazards.empty() ? 0.0 : times[hazards.size() - 1];
    std::vector<PremiumPeriod> periods;
    for (std::size_t k = 1; k < premium_dates.size(); ++k) {
        if (premium_dates[k] <= strip.reference_date) continue;
        const double accrual = year_fraction(strip.day_counter, premium_dates[k - 1], premium_dates[k]);
        const double df = CORVANE_TRY(strip.discount_curve->discount_factor(premium_dates[k]));
        const double t = year_fraction(strip.day_counter, strip.reference_date, premium_dates[k]);
        periods.push_back(
            PremiumPeriod{accrual, df, fixed_integrated_hazard(times, hazards, t), std::max(t - last_fixed, 0.0)});
    }
    return periods;
}

double par_residual(const std::vector<PremiumPeriod>& periods, double recovery, double spread, double hazard) {
    double premium = 0.0;
    double protection = 0.0;
    double survival_before = 1.0;
    for (const PremiumPeriod& p : periods) {
        const double survival = std::exp(-(p.fixed_hazard + hazard * p.trial_time));
        premium += p.accrual * spread * p.discount_factor * (survival_before + survival) / 2.0;
        protection += (1.0 - recovery) * p.discount_factor * (survival_before - survival);
        survival_before = survival;
    }
    return premium - protection;
}

// The premium schedule of the pillar's CDS: reference date to maturity, unadjusted,
// backward, at the premium frequency.
Result<std::vector<Date>> premium_dates(const CreditStrip& strip, Date maturity) {
    const Schedule schedule =
        CORVANE_TRY(MakeSchedule(strip.reference_date, maturity).with_frequency(strip.premium_frequency).build());
    return schedule.dates;
}

// The failed solve's text, with the pillar's quote before it and, when no hazard
// in the bracket brings the CDS to par, what usually causes that after it.
CoreError strip_failure(const CreditStrip& strip, std::size_t position, const CoreError& inner) {
    std::string message = "Credit strip failed at pillar " + std::to_string(position) + " (" +
                          strip.pillar_dates[position].to_string() + "): " + inner.to_string();
    if (position < strip.pillar_identifiers.size())
        message = "CDS quote " + strip.pillar_identifiers[position] + ": " + message;
    if (inner.kind() == CoreError::Kind::Solver) {
        message += " No hazard rate up to 20 prices this CDS at par: its spread may imply a negative forward "
                   "hazard rate (too far below the spreads of shorter pillars) or be too large, or the recovery " +
                   message_float(strip.recovery) + " is too close to 1.";
    }
    return CoreError::solver(std::move(message));
}

// The schedule's error is returned unchanged; a failed solve (the bracket or a
// discount factor) is wrapped with the pillar's position and maturity. Where no
// hazard in the bracket is a root, the floor is taken only if the CDS is at par
// there: a zero spread while no earlier pillar has let survival fall. Any other
// quote the strip cannot reprice, a zero spread after positive ones included, is
// refused.
Result<double> solve_pillar(const CreditStrip& strip, std::span<const double> times, std::span<const double> hazards,
                            double spread, std::size_t position) {
    const Date maturity = strip.pillar_dates[position];
    const std::vector<Date> dates = CORVANE_TRY(premium_dates(strip, maturity));
    const auto solve = [&]() -> Result<double> {
        const std::vector<PremiumPeriod> periods = CORVANE_TRY(premium_periods(strip, times, hazards, dates));
        const auto objective = [&](double hazard) -> Result<double> {
            return par_residual(periods, strip.recovery, spread, hazard);
        };
        const Result<BisectionResult> solved =
            bisect(objective, floor_hazard, max_hazard, solve_tolerance, solve_iterations);
        if (solved.ok()) return solved->root;
        if (std::abs(par_residual(periods, strip.recovery, spread, floor_hazard)) <= par_tolerance)
            return floor_hazard;
        return solved.error();
    };
    Result<double> hazard = solve();
    if (!hazard.ok()) return strip_failure(strip, position, hazard.error());
    return hazard;
}

}  // namespace

Result<std::vector<double>> bootstrap_hazard_rates(const CreditStrip& strip, std::span<const double> spreads) {
    CORVANE_ASSERT(spreads.size() == strip.pillar_dates.size(), "one spread per credit pillar");
    const std::vector<double> times = pillar_times(strip);
    std::vector<double> hazards;
    hazards.reserve(spreads.size());
    for (std::size_t i = 0; i < spreads.size(); ++i)
        hazards.push_back(CORVANE_TRY(solve_pillar(strip, times, hazards, spreads[i], i)));
    return hazards;
}

Result<double> cds_par_residual(const CreditStrip& strip, std::span<const double> hazards,
                                std::span<const Date> premium_dates, double spread, double hazard) {
    CORVANE_ASSERT(hazards.size() <= strip.pillar_dates.size(), "more hazards than credit pillars");
    const std::vector<double> times = pillar_times(strip);
    const std::vector<PremiumPeriod> periods = CORVANE_TRY(premium_periods(strip, times, hazards, premium_dates));
    return par_residual(periods, strip.recovery, spread, hazard);
}

std::vector<double> survival_probabilities(const CreditStrip& strip, std::span<const double> hazards,
                                           std::span<const Date> dates) {
    CORVANE_ASSERT(hazards.size() <= strip.pillar_dates.size(), "more hazards than credit pillars");
    const std::vector<double> times = pillar_times(strip);
    std::vector<double> survival;
    survival.reserve(dates.size());
    for (Date d : dates) {
        const double t = year_fraction(strip.day_counter, strip.reference_date, d);
        double integrated = fixed_integrated_hazard(times, hazards, t);
        if (!hazards.empty()) integrated += hazards.back() * std::max(t - times[hazards.size() - 1], 0.0);
        survival.push_back(std::exp(-integrated));
    }
    return survival;
}

namespace {

Result<std::vector<CreditPillar>> credit_pillars(const CreditCurveConfiguration& configuration,
                                                 const QuoteStore& quotes, Level level) {
    // Its sensitivities are matrices of its pillars by its pillars, as a discount curve's are.
    if (configuration.quotes.size() > max_curve_pillars)
        return CoreError::invalid_value("Credit curve " + shown_index(configuration.market_index) + " lists " +
                                        std::to_string(configuration.quotes.size()) + " quotes, more than the " +
                                        std::to_string(max_curve_pillars) +
                                        " pillars a curve may have; build it from fewer quotes");
    std::vector<CreditPillar> pillars;
    pillars.reserve(configuration.quotes.size());
    for (const std::string& identifier : configuration.quotes) {
        const std::optional<Quote> quote = quotes.get(identifier);
        if (!quote) return CoreError::not_found("CDS quote " + readable_text(identifier));
        if (!quote->fields.tenor) return CoreError::invalid_value("CDS quote " + identifier + " has no tenor");
        const double value = CORVANE_TRY(quote->value(level));
        // A negative par spread has no hazard rate; its floor would not reprice the quote.
        if (value < 0.0) {
            return CoreError::invalid_value("CDS quote " + identifier + " has a negative par spread " +
                                            message_float(value) +
                                            "; par spreads are read as decimals (0.01 is 100 bp) and cannot be "
                                            "negative");
        }
        const Period tenor = *quote->fields.tenor;
        pillars.push_back(
            CreditPillar{value, quotes.reference_date().advance(tenor.length, tenor.units), identifier});
    }
    std::stable_sort(pillars.begin(), pillars.end(),
                     [](const CreditPillar& a, const CreditPillar& b) { return a.maturity < b.maturity; });
    const std::string index = shown_index(configuration.market_index);
    if (pillars.empty()) return CoreError::invalid_value("Credit curve " + index + " has no quotes");
    for (std::size_t i = 1; i < pillars.size(); ++i) {
        if (pillars[i].maturity == pillars[i - 1].maturity) {
            return CoreError::invalid_value("Credit curve " + index + " has duplicate pillar maturities");
        }
    }
    return pillars;
}

// What a credit curve inherits from its discount curve: the discount curve's
// exposed quotes (values and labels) and d S(pillar m) / d quote j. Empty when the
// discount curve carries no quote Jacobian.
struct DiscountDependency {
    std::vector<double> values;
    std::vector<std::string> labels;
    std::vector<std::vector<double>> jacobian;  // one row per credit pillar
};

// d DF(date) / d node (nodes 1..N of the discount curve, node 0 being the
// reference date's fixed 1) for each date: central differences of the curve's
// interpolation alone, which is smooth in its node values.
Result<std::vector<std::vector<double>>> discount_factor_moves(const DiscountTermStructure<DualFwd>& curve,
                                                               const std::vector<Date>& dates) {
    std::vector<double> factors;
    factors.reserve(curve.discount_factors().size());
    for (const DualFwd& factor : curve.discount_factors()) factors.push_back(factor.v());
    const std::size_t nodes = factors.size() - 1;
    std::vector<std::vector<double>> moves(dates.size(), std::vector<double>(nodes, 0.0));
    for (std::size_t node = 1; node <= nodes; ++node) {
        const double h = std::fmax(std::fabs(factors[node]) * jacobian_bump, 1e-12);
        std::vector<double> read[2];
        for (int side = 0; side < 2; ++side) {
            std::vector<double> moved = factors;
            moved[node] += side == 0 ? h : -h;
            const DiscountTermStructure<double> bumped = CORVANE_TRY(DiscountTermStructure<double>::create(
                curve.dates(), std::move(moved), curve.day_counter(), curve.interpolator(),
                curve.enable_extrapolation()));
            read[side].reserve(dates.size());
            for (Date d : dates) read[side].push_back(CORVANE_TRY(bumped.discount_factor(d)));
        }
        for (std::size_t d = 0; d < dates.size(); ++d) moves[d][node - 1] = (read[0][d] - read[1][d]) / (2.0 * h);
    }
    return moves;
}

// Each pillar's par residual R_i = sum over its premium periods k of
//   DF_k (tau_k s_i (S_k-1 + S_k) / 2 - (1 - R) (S_k-1 - S_k)),
// S_k = exp(-sum_j lambda_j a_kj), vanishes at the solved hazards whatever the
// spreads and discount factors, so d lambda_i = -(dR_i/dx dx + sum_j<i dR_i/d lambda_j
// d lambda_j) / (dR_i / d lambda_i): exact derivatives of the strip, where bumped
// re-strips would carry the solver's tolerance.
struct PillarLinearization {
    std::vector<Date> dates;       // the premium period ends after the reference date
    std::vector<double> by_factor;  // dR_i / dDF at each of those dates
    std::vector<double> by_hazard;  // dR_i / d lambda_j, j <= i
    double by_spread = 0.0;         // dR_i / d s_i
};

// One per pillar; empty for a pillar whose spread was floored (its hazard moves
// with nothing).
Result<std::vector<PillarLinearization>> linearize_strip(const CreditStrip& strip, std::span<const double> spreads,
                                                         std::span<const double> hazards) {
    const std::size_t n = strip.pillar_dates.size();
    const std::vector<double> times = pillar_times(strip);
    const double loss = 1.0 - strip.recovery;
    std::vector<PillarLinearization> pillars(n);
    for (std::size_t i = 0; i < n; ++i) {
        if (!(spreads[i] > 0.0)) continue;
        const double s = spreads[i];
        const double last_fixed = i == 0 ? 0.0 : times[i - 1];
        const std::span<const double> fixed(hazards.data(), i);
        const std::vector<Date> schedule = CORVANE_TRY(premium_dates(strip, strip.pillar_dates[i]));
        struct Period {
            double accrual, df, survival;
            std::vector<double> exposure;  // a_kj: how long hazard j acts up to the period end
        };
        std::vector<Period> periods;
        PillarLinearization& pillar = pillars[i];
        for (std::size_t k = 1; k < schedule.size(); ++k) {
            if (schedule[k] <= strip.reference_date) continue;
            const double t = year_fraction(strip.day_counter, strip.reference_date, schedule[k]);
            Period p{year_fraction(strip.day_counter, schedule[k - 1], schedule[k]),
                     CORVANE_TRY(strip.discount_curve->discount_factor(schedule[k])), 0.0,
                     std::vector<double>(i + 1, 0.0)};
            double previous = 0.0;
            for (std::size_t j = 0; j < i; ++j) {
                if (previous < t) p.exposure[j] = std::min(t, times[j]) - previous;
                previous = times[j];
            }
            p.exposure[i] = std::max(t - last_fixed, 0.0);
            p.survival = std::exp(-(fixed_integrated_hazard(times, fixed, t) + hazards[i] * p.exposure[i]));
            periods.push_back(std::move(p));
            pillar.dates.push_back(schedule[k]);
        }
        // S_k enters its own period and, as the survival before, the next one.
        pillar.by_hazard.assign(i + 1, 0.0);
        double survival_before = 1.0;
        for (std::size_t k = 0; k < periods.size(); ++k) {
            const Period& p = periods[k];
            double by_survival = p.df * (p.accrual * s / 2.0 + loss);
            if (k + 1 < periods.size()) by_survival += periods[k + 1].df * (periods[k + 1].accrual * s / 2.0 - loss);
            for (std::size_t j = 0; j <= i; ++j) pillar.by_hazard[j] -= by_survival * p.exposure[j] * p.survival;
            pillar.by_factor.push_back(p.accrual * s * (survival_before + p.survival) / 2.0 -
                                       loss * (survival_before - p.survival));
            pillar.by_spread += p.accrual * p.df * (survival_before + p.survival) / 2.0;
            survival_before = p.survival;
        }
    }
    return pillars;
}

// d S(pillar m) / d x for inputs x whose direct effect on each pillar's residual is
// direct[i][x], through the hazards of every pillar up to m.
std::vector<std::vector<double>> survival_moves(const CreditStrip& strip, std::span<const double> hazards,
                                                const std::vector<PillarLinearization>& pillars,
                                                const std::vector<std::vector<double>>& direct) {
    const std::size_t n = pillars.size();
    const std::size_t inputs = direct.empty() ? 0 : direct.front().size();
    std::vector<std::vector<double>> hazard_moves(n, std::vector<double>(inputs, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        const PillarLinearization& pillar = pillars[i];
        if (pillar.by_hazard.empty() || pillar.by_hazard[i] == 0.0) continue;
        std::vector<double>& moves = hazard_moves[i];
        moves = direct[i];
        for (std::size_t j = 0; j < i; ++j) {
            if (pillar.by_hazard[j] == 0.0) continue;
            for (std::size_t x = 0; x < inputs; ++x) moves[x] += pillar.by_hazard[j] * hazard_moves[j][x];
        }
        for (double& move : moves) move /= -pillar.by_hazard[i];
    }
    const std::vector<double> times = pillar_times(strip);
    const std::vector<double> survival = survival_probabilities(strip, hazards, strip.pillar_dates);
    std::vector<std::vector<double>> rows(n, std::vector<double>(inputs, 0.0));
    for (std::size_t m = 0; m < n; ++m) {
        for (std::size_t j = 0; j <= m; ++j) {
            const double width = times[j] - (j == 0 ? 0.0 : times[j - 1]);
            for (std::size_t x = 0; x < inputs; ++x) rows[m][x] -= survival[m] * width * hazard_moves[j][x];
        }
    }
    return rows;
}

// d S(pillar m) / d quote l of the curve's own CDS quotes.
std::vector<std::vector<double>> spread_jacobian(const CreditStrip& strip, std::span<const double> hazards,
                                                 const std::vector<PillarLinearization>& pillars) {
    const std::size_t n = pillars.size();
    std::vector<std::vector<double>> direct(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) direct[i][i] = pillars[i].by_spread;
    return survival_moves(strip, hazards, pillars, direct);
}

// The discount curve's quotes: the survival probabilities move with the discount
// factors the strip read, which move with the curve's nodes (its interpolation)
// and so with its quotes (its own quote Jacobian).
Result<DiscountDependency> discount_dependency(const CreditStrip& strip, std::span<const double> hazards,
                                               const std::vector<PillarLinearization>& pillars,
                                               const ExposedYieldTermStructure& discount) {
    const std::size_t n = pillars.size();
    DiscountDependency dependency;
    dependency.jacobian.assign(n, {});
    const auto* active = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&discount);
    if (active == nullptr || !active->pillar_jacobian() || !active->pillar_values() || !active->pillar_labels())
        return dependency;
    const std::vector<std::vector<double>>& quote_jacobian = *active->pillar_jacobian();
    const std::size_t quotes = active->pillar_values()->size();
    const std::size_t nodes = active->discount_factors().size() - 1;
    if (quote_jacobian.size() != nodes) return dependency;

    // Every date read, once, for the node moves.
    std::map<Date, std::size_t> slots;
    for (const PillarLinearization& pillar : pillars)
        for (Date d : pillar.dates) slots.emplace(d, 0);
    std::vector<Date> read_dates;
    for (auto& [date, slot] : slots) {
        slot = read_dates.size();
        read_dates.push_back(date);
    }
    const std::vector<std::vector<double>> df_moves = CORVANE_TRY(discount_factor_moves(*active, read_dates));

    std::vector<std::vector<double>> direct(n, std::vector<double>(nodes, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        const PillarLinearization& pillar = pillars[i];
        for (std::size_t k = 0; k < pillar.dates.size(); ++k) {
            if (pillar.by_factor[k] == 0.0) continue;
            const std::vector<double>& move = df_moves[slots.at(pillar.dates[k])];
            for (std::size_t node = 0; node < nodes; ++node) direct[i][node] += pillar.by_factor[k] * move[node];
        }
    }
    const std::vector<std::vector<double>> by_node = survival_moves(strip, hazards, pillars, direct);

    std::vector<std::vector<double>> rows(n, std::vector<double>(quotes, 0.0));
    for (std::size_t m = 0; m < n; ++m) {
        for (std::size_t node = 0; node < nodes; ++node) {
            if (by_node[m][node] == 0.0) continue;
            const std::vector<double>& node_row = quote_jacobian[node];
            for (std::size_t q = 0; q < quotes && q < node_row.size(); ++q) rows[m][q] += by_node[m][node] * node_row[q];
        }
    }
    for (const DualFwd& value : *active->pillar_values()) dependency.values.push_back(value.v());
    dependency.labels = *active->pillar_labels();
    dependency.jacobian = std::move(rows);
    return dependency;
}

// The discount curve as the strip reads it: a plain copy of a curve of discount
// factors with its own interpolation, or a plain view of any other curve (which
// borrows it: the caller holds the curve's read guard for as long as the view).
using PlainDiscountCurve = std::variant<DiscountTermStructure<double>, PlainCurveView>;

Result<PlainDiscountCurve> plain_discount_curve(const ExposedYieldTermStructure& curve) {
    if (curve.pillars().empty()) return CoreError::invalid_value("Curve has no nodes");
    if (const auto* factors = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&curve)) {
        std::vector<double> values;
        values.reserve(factors->discount_factors().size());
        for (const DualFwd& factor : factors->discount_factors()) values.push_back(factor.v());
        return PlainDiscountCurve(CORVANE_TRY(DiscountTermStructure<double>::create(
            factors->dates(), std::move(values), factors->day_counter(), factors->interpolator(),
            factors->enable_extrapolation())));
    }
    return PlainDiscountCurve(PlainCurveView(curve));
}

const YieldTermStructure<double>& curve_of(const PlainDiscountCurve& plain) {
    return std::visit([](const auto& curve) -> const YieldTermStructure<double>& { return curve; }, plain);
}

Result<CreditCurveElement> build_one(const CreditCurveConfiguration& configuration, const QuoteStore& quotes,
                                   Level level, const IndexMap<CurveElement>& discount_curves) {
    const CurveElement* discount = discount_curves.find(configuration.discount_index);
    if (discount == nullptr) {
        return CoreError::not_found("Discount curve " + shown_index(configuration.discount_index) +
                                    " required by credit curve " + shown_index(configuration.market_index));
    }
    const CurveReadGuard discount_guard = discount->borrow();
    const PlainDiscountCurve discount_curve = CORVANE_TRY(plain_discount_curve(*discount_guard));
    const std::vector<CreditPillar> pillars = CORVANE_TRY(credit_pillars(configuration, quotes, level));

    const std::size_t n = pillars.size();
    std::vector<Date> pillar_dates;
    std::vector<double> spreads;
    std::vector<std::string> identifiers;
    pillar_dates.reserve(n);
    spreads.reserve(n);
    identifiers.reserve(n);
    for (const CreditPillar& p : pillars) {
        pillar_dates.push_back(p.maturity);
        spreads.push_back(p.value);
        identifiers.push_back(p.identifier);
    }
    const CreditStrip strip{&curve_of(discount_curve),       pillar_dates, configuration.recovery,
                            quotes.reference_date(),         configuration.premium_frequency,
                            configuration.day_counter,       std::move(identifiers)};

    const std::vector<double> hazards = CORVANE_TRY(bootstrap_hazard_rates(strip, spreads));
    const std::vector<double> survival = survival_probabilities(strip, hazards, pillar_dates);

    // The curve's own quotes, then the discount curve's: exact derivatives of the
    // solved strip.
    const std::vector<PillarLinearization> linearized = CORVANE_TRY(linearize_strip(strip, spreads, hazards));
    std::vector<std::vector<double>> jacobian = spread_jacobian(strip, hazards, linearized);
    const DiscountDependency dependency =
        CORVANE_TRY(discount_dependency(strip, hazards, linearized, *discount_guard));
    for (std::size_t m = 0; m < n; ++m)
        jacobian[m].insert(jacobian[m].end(), dependency.jacobian[m].begin(), dependency.jacobian[m].end());

    std::vector<Date> dates{strip.reference_date};
    dates.insert(dates.end(), pillar_dates.begin(), pillar_dates.end());
    std::vector<DualFwd> values{DualFwd::variable(1.0)};
    for (double s : survival) values.push_back(DualFwd::variable(s));
    auto curve = CORVANE_TRY(DiscountTermStructure<DualFwd>::create(std::move(dates), std::move(values),
                                                                     configuration.day_counter,
                                                                     configuration.interpolator,
                                                                     configuration.enable_extrapolation));
    std::vector<DualFwd> pillar_values;
    std::vector<std::string> labels;
    pillar_values.reserve(n);
    labels.reserve(n);
    for (const CreditPillar& p : pillars) {
        pillar_values.push_back(DualFwd::variable(p.value));
        labels.push_back(p.identifier);
    }
    for (double value : dependency.values) pillar_values.push_back(DualFwd::variable(value));
    labels.insert(labels.end(), dependency.labels.begin(), dependency.labels.end());
    curve = CORVANE_TRY(std::move(curve).with_pillar_values(std::move(pillar_values)));
    curve = CORVANE_TRY(std::move(curve).with_pillar_labels(std::move(labels)));
    curve = std::move(curve).with_pillar_jacobian(std::move(jacobian));
    return CreditCurveElement{configuration.market_index, CurveHandle::make(std::move(curve)),
                              configuration.recovery, configuration.premium_frequency, configuration.day_counter};
}

}  // namespace

Result<IndexMap<CreditCurveElement>> build_credit_curve(const std::vector<CreditCurveConfiguration>& configurations,
                                                      const QuoteStore& quotes, Level level,
                                                      const IndexMap<CurveElement>& discount_curves) {
    IndexMap<CreditCurveElement> curves;
    for (const CreditCurveConfiguration& configuration : configurations) {
        CreditCurveElement entry = CORVANE_TRY(build_one(configuration, quotes, level, discount_curves));
        curves.insert_or_assign(configuration.market_index, std::move(entry));
    }
    return curves;
}

}  // namespace corvane
