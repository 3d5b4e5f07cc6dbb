#include "rates/bootstrapping/credit_curve_bootstrapper.hpp"

#include <algorithm>
#include <cmath>
#include <memory>
#include <string>
#include <utility>

#include "core/errors/internal_fault.hpp"
#include "rates/bootstrapping/bisect.hpp"
#include "time/schedule.hpp"

namespace corvane {

namespace {

constexpr double floor_hazard = 1e-12;
constexpr double max_hazard = 20.0;
constexpr double solve_tolerance = 1e-12;
constexpr int solve_iterations = 200;
constexpr double jacobian_bump = 1e-6;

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
        const double df = CORVANE_TRY(strip.discount_curve.discount_factor(premium_dates[k]));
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

// The schedule's error is returned unchanged; a failed solve (the bracket or a
// discount factor) is wrapped with the pillar's position and maturity.
Result<double> solve_pillar(const CreditStrip& strip, std::span<const double> times, std::span<const double> hazards,
                            double spread, std::size_t position) {
    const Date maturity = strip.pillar_dates[position];
    const Schedule schedule =
        CORVANE_TRY(MakeSchedule(strip.reference_date, maturity).with_frequency(strip.premium_frequency).build());
    const auto solve = [&]() -> Result<double> {
        const std::vector<PremiumPeriod> periods = CORVANE_TRY(premium_periods(strip, times, hazards, schedule.dates));
        const auto objective = [&](double hazard) -> Result<double> {
            return par_residual(periods, strip.recovery, spread, hazard);
        };
        const BisectionResult solved =
            CORVANE_TRY(bisect(objective, floor_hazard, max_hazard, solve_tolerance, solve_iterations));
        return solved.root;
    };
    Result<double> hazard = solve();
    if (!hazard.ok()) {
        return CoreError::solver("Credit strip failed at pillar " + std::to_string(position) + " (" +
                                 maturity.to_string() + "): " + hazard.error().to_string());
    }
    return hazard;
}

}  // namespace

Result<std::vector<double>> bootstrap_hazard_rates(const CreditStrip& strip, std::span<const double> spreads) {
    CORVANE_ASSERT(spreads.size() == strip.pillar_dates.size(), "one spread per credit pillar");
    const std::vector<double> times = pillar_times(strip);
    std::vector<double> hazards;
    hazards.reserve(spreads.size());
    for (std::size_t i = 0; i < spreads.size(); ++i) {
        if (spreads[i] <= 0.0) {
            hazards.push_back(floor_hazard);
            continue;
        }
        hazards.push_back(CORVANE_TRY(solve_pillar(strip, times, hazards, spreads[i], i)));
    }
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
    std::vector<CreditPillar> pillars;
    pillars.reserve(configuration.quotes.size());
    for (const std::string& identifier : configuration.quotes) {
        const std::optional<Quote> quote = quotes.get(identifier);
        if (!quote) return CoreError::not_found("CDS quote " + identifier);
        if (!quote->fields.tenor) return CoreError::invalid_value("CDS quote " + identifier + " has no tenor");
        const double value = CORVANE_TRY(quote->value(level));
        const Period tenor = *quote->fields.tenor;
        pillars.push_back(
            CreditPillar{value, quotes.reference_date().advance(tenor.length, tenor.units), identifier});
    }
    std::stable_sort(pillars.begin(), pillars.end(),
                     [](const CreditPillar& a, const CreditPillar& b) { return a.maturity < b.maturity; });
    const std::string index = configuration.market_index.to_string();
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

Result<DiscountDependency> discount_dependency(const CreditStrip& strip, std::span<const double> spreads,
                                               std::span<const Date> pillar_dates,
                                               const ExposedYieldTermStructure& discount) {
    const std::size_t n = pillar_dates.size();
    DiscountDependency dependency;
    dependency.jacobian.assign(n, {});
    const auto* active = dynamic_cast<const DiscountTermStructure<DualFwd>*>(&discount);
    if (active == nullptr || !active->pillar_jacobian() || !active->pillar_values() || !active->pillar_labels())
        return dependency;
    const std::vector<std::vector<double>>& quote_jacobian = *active->pillar_jacobian();
    const std::size_t quotes = active->pillar_values()->size();
    const DiscountTermStructure<double>& curve = strip.discount_curve;
    const std::vector<double>& factors = curve.discount_factors();
    if (quote_jacobian.size() + 1 != factors.size()) return dependency;

    std::vector<std::vector<double>> rows(n, std::vector<double>(quotes, 0.0));
    for (std::size_t i = 1; i < factors.size(); ++i) {
        const double h = std::fmax(std::fabs(factors[i]) * jacobian_bump, 1e-12);
        std::vector<double> survival[2];
        for (int side = 0; side < 2; ++side) {
            std::vector<double> moved = factors;
            moved[i] += side == 0 ? h : -h;
            CreditStrip bumped = strip;
            bumped.discount_curve = CORVANE_TRY(DiscountTermStructure<double>::create(
                curve.dates(), std::move(moved), curve.day_counter(), curve.interpolator(),
                curve.enable_extrapolation()));
            const std::vector<double> hazards = CORVANE_TRY(bootstrap_hazard_rates(bumped, spreads));
            survival[side] = survival_probabilities(bumped, hazards, pillar_dates);
        }
        const std::vector<double>& node_row = quote_jacobian[i - 1];
        for (std::size_t m = 0; m < n; ++m) {
            const double move = (survival[0][m] - survival[1][m]) / (2.0 * h);
            if (move == 0.0) continue;
            for (std::size_t j = 0; j < quotes && j < node_row.size(); ++j) rows[m][j] += move * node_row[j];
        }
    }
    for (const DualFwd& value : *active->pillar_values()) dependency.values.push_back(value.v());
    dependency.labels = *active->pillar_labels();
    dependency.jacobian = std::move(rows);
    return dependency;
}

Result<CreditCurveElement> build_one(const CreditCurveConfiguration& configuration, const QuoteStore& quotes,
                                   Level level, const IndexMap<CurveElement>& discount_curves) {
    const CurveElement* discount = discount_curves.find(configuration.discount_index);
    if (discount == nullptr) {
        return CoreError::not_found("Discount curve " + configuration.discount_index.to_string() +
                                    " required by credit curve " + configuration.market_index.to_string());
    }
    DiscountTermStructure<double> discount_curve =
        CORVANE_TRY(discount->to_discount_term_structure(configuration.day_counter));
    const std::vector<CreditPillar> pillars = CORVANE_TRY(credit_pillars(configuration, quotes, level));

    const std::size_t n = pillars.size();
    std::vector<Date> pillar_dates;
    std::vector<double> spreads;
    pillar_dates.reserve(n);
    spreads.reserve(n);
    for (const CreditPillar& p : pillars) {
        pillar_dates.push_back(p.maturity);
        spreads.push_back(p.value);
    }
    const CreditStrip strip{std::move(discount_curve), pillar_dates, configuration.recovery, quotes.reference_date(),
                            configuration.premium_frequency, configuration.day_counter};

    const std::vector<double> hazards = CORVANE_TRY(bootstrap_hazard_rates(strip, spreads));
    const std::vector<double> survival = survival_probabilities(strip, hazards, pillar_dates);

    // Column l: forward differences of a complete re-strip with quote l bumped.
    std::vector<std::vector<double>> jacobian(n, std::vector<double>(n, 0.0));
    for (std::size_t l = 0; l < n; ++l) {
        std::vector<double> bumped = spreads;
        bumped[l] += jacobian_bump;
        const std::vector<double> bumped_hazards = CORVANE_TRY(bootstrap_hazard_rates(strip, bumped));
        const std::vector<double> bumped_survival = survival_probabilities(strip, bumped_hazards, pillar_dates);
        for (std::size_t m = 0; m < n; ++m) jacobian[m][l] = (bumped_survival[m] - survival[m]) / jacobian_bump;
    }

    // The discount curve's quotes: the survival probabilities move with the
    // discount curve's nodes (central differences of complete re-strips), which move
    // with its quotes (its own quote Jacobian).
    const DiscountDependency dependency =
        CORVANE_TRY(discount_dependency(strip, spreads, pillar_dates, *discount->borrow()));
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
    return CreditCurveElement{configuration.market_index,
                              CurveHandle::make(std::move(curve)),
                              configuration.recovery};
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
