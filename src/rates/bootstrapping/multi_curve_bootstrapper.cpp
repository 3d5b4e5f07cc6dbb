#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "foundation/text/float_text.hpp"
#include "indices/shown_index.hpp"
#include "quotes/unit_checks.hpp"
#include "rates/bootstrapping/dense_lu.hpp"
#include "rates/yieldtermstructure/curve_interpolation.hpp"

namespace corvane {

namespace {

// The built curves (one of them optionally replaced by `override_curve`) and the
// trial curve, as one residual evaluation sees them.
CurveSetView curve_set(const CurveCalibrationProblem& problem, const BootstrappedCurve& trial,
                       const BootstrappedCurve* override_curve) {
    CurveSetView curves;
    for (const auto& [index, curve] : *problem.built_curves) curves.insert_or_assign(index, &curve);
    if (override_curve != nullptr) curves.insert_or_assign(override_curve->market_index, override_curve);
    curves.insert_or_assign(trial.market_index, &trial);
    return curves;
}

// Prices every entry against the built curves (one of them optionally replaced
// by `override_curve`) and the trial curve.
Result<std::vector<double>> price_entries(const CurveCalibrationProblem& problem, const BootstrappedCurve& trial,
                                          const BootstrappedCurve* override_curve) {
    return problem.targets->residuals(curve_set(problem, trial, override_curve), problem.reference_date);
}

std::string curve_text(const MarketIndex& index) { return shown_index(index); }

// The entry furthest from being repriced at residuals r on its own scale (the
// first of equals): where no curve of this interpolation reprices the quotes, the
// one left over.
std::size_t worst_entry(const std::vector<double>& r, const std::vector<double>& weights) {
    std::size_t worst = 0;
    for (std::size_t k = 1; k < r.size(); ++k)
        if (std::fabs(r[k]) * weights[k] > std::fabs(r[worst]) * weights[worst]) worst = k;
    return worst;
}

// "; quote '<identifier>' of <value> looks off by a power of ten: <how it is read>"
// for the first quote whose value looks so, which may not be the one left furthest
// off; empty when none does.
std::string unit_suspect(const CalibrationTargets& targets) {
    for (std::size_t k = 0; k < targets.size(); ++k) {
        std::string hint = targets.unit_hint(k);
        if (hint.empty()) continue;
        return "; " + off_by_a_power_of_ten("quote '" + targets.label(k) + "'", targets.value(k), hint);
    }
    return {};
}

// A failed solve at residuals r: "<what>: quote '<identifier>' is left at
// <residual>", then the unit_suspect; `what` names the curve.
CoreError failure_at(std::string what, const CalibrationTargets& targets, const std::vector<double>& r,
                     const std::vector<double>& weights) {
    std::string message = std::move(what);
    if (!r.empty()) {
        const std::size_t worst = worst_entry(r, weights);
        message += ": quote '" + targets.label(worst) + "' is left at " + message_float(r[worst], 3);
    }
    return CoreError::solver(message + unit_suspect(targets));
}

}  // namespace

double residual_norm(const std::vector<double>& residuals) {
    double norm = 0.0;
    for (double r : residuals) norm = std::fmax(norm, std::fabs(r));
    return norm;
}

std::vector<double> residual_weights(const CalibrationTargets& targets) {
    constexpr double tolerance = MultiCurveBootstrapper::tolerance;
    std::vector<double> weights(targets.size(), 1.0);
    for (std::size_t k = 0; k < weights.size(); ++k) {
        const double scaled = MultiCurveBootstrapper::relative_tolerance * targets.residual_scale(k);
        if (scaled > tolerance) weights[k] = tolerance / scaled;
    }
    return weights;
}

double weighted_residual_norm(const std::vector<double>& residuals, const std::vector<double>& weights) {
    double norm = 0.0;
    for (std::size_t k = 0; k < residuals.size(); ++k) norm = std::fmax(norm, std::fabs(residuals[k]) * weights[k]);
    return norm;
}

BootstrappedCurve MultiCurveBootstrapper::curves_from_parameters(const CurveCalibrationProblem& problem,
                                                                 const std::vector<double>& x) {
    BootstrappedCurve curve;
    curve.pillar_times = problem.pillar_times;
    curve.discount_factors.reserve(x.size() + 1);
    curve.discount_factors.push_back(1.0);
    curve.discount_factors.insert(curve.discount_factors.end(), x.begin(), x.end());
    curve.market_index = problem.market_index;
    curve.reference_date = problem.reference_date;
    curve.interpolator = problem.interpolator;
    curve.day_counter = problem.day_counter;
    return curve;
}

Result<std::vector<double>> MultiCurveBootstrapper::residuals(const CurveCalibrationProblem& problem,
                                                              const std::vector<double>& x) {
    return price_entries(problem, curves_from_parameters(problem, x), nullptr);
}

Result<std::vector<std::vector<double>>> MultiCurveBootstrapper::jacobian(const CurveCalibrationProblem& problem,
                                                                          const std::vector<double>& x) {
    const std::size_t n = x.size();
    std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
    // One trial curve, bumped and restored in place: only node j + 1 moves.
    BootstrappedCurve trial = curves_from_parameters(problem, x);
    for (std::size_t j = 0; j < n; ++j) {
        const double xj = x[j];
        const double h = std::fmin(std::fmax(std::fmax(std::fabs(xj), 1.0) * 1e-6, 1e-8),
                                   std::fmax(0.25 * xj, 1e-8));
        const double up = xj + h;
        const double down = std::fmax(xj - h, 1e-8);
        trial.discount_factors[j + 1] = up;
        const std::vector<double> r_up = CORVANE_TRY(price_entries(problem, trial, nullptr));
        trial.discount_factors[j + 1] = down;
        const std::vector<double> r_down = CORVANE_TRY(price_entries(problem, trial, nullptr));
        trial.discount_factors[j + 1] = xj;
        const double divisor = up - down;
        for (std::size_t k = 0; k < n && k < r_up.size() && k < r_down.size(); ++k)
            rows[k][j] = (r_up[k] - r_down[k]) / divisor;
    }
    return rows;
}

Result<std::pair<std::vector<double>, double>> MultiCurveBootstrapper::bumped_residuals(
    const CurveCalibrationProblem& problem, const MarketIndex& index, const BootstrappedCurve& curve,
    std::size_t node, double h, const std::vector<double>& x) {
    CORVANE_ASSERT(node < curve.discount_factors.size(), "bumped node outside the curve");
    // A one-node override: a copy of this curve only, every other curve borrowed.
    BootstrappedCurve bumped = curve;
    bumped.market_index = index;
    const double original = curve.discount_factors[node];
    const double moved = std::fmax(original + h, 1e-10);
    bumped.discount_factors[node] = moved;
    Result<std::vector<double>> r = price_entries(problem, curves_from_parameters(problem, x), &bumped);
    if (!r) return std::move(r).error();
    return std::pair<std::vector<double>, double>(std::move(r).take(), moved - original);
}

Result<std::vector<std::vector<double>>> MultiCurveBootstrapper::node_moves(const CurveCalibrationProblem& problem,
                                                                            const MarketIndex& index,
                                                                            const BootstrappedCurve& curve,
                                                                            const std::vector<double>& x) {
    const std::size_t n = x.size();
    const std::size_t m = curve.discount_factors.size() - 1;
    std::vector<std::vector<double>> moves(n, std::vector<double>(m, 0.0));
    for (std::size_t i = 1; i <= m; ++i) {
        const double h = std::fmax(std::fabs(curve.discount_factors[i]) * 1e-6, 1e-10);
        const auto [r_up, up_move] = CORVANE_TRY(bumped_residuals(problem, index, curve, i, h, x));
        const auto [r_down, down_move] = CORVANE_TRY(bumped_residuals(problem, index, curve, i, -h, x));
        const double divisor = up_move - down_move;
        for (std::size_t k = 0; k < n && k < r_up.size() && k < r_down.size(); ++k)
            moves[k][i - 1] = (r_up[k] - r_down[k]) / divisor;
    }
    return moves;
}

Result<MultiCurveBootstrapper::Linearization> MultiCurveBootstrapper::linearize(const CurveCalibrationProblem& problem,
                                                                               const std::vector<double>& x,
                                                                               bool with_built,
                                                                               std::vector<std::vector<double>> rows) {
    const std::size_t n = x.size();
    const BootstrappedCurve trial = curves_from_parameters(problem, x);
    // The traced curves: the trial curve first, then the built curves that carry a
    // quote Jacobian.
    std::vector<CalibrationTargets::TracedCurve> traced{{problem.market_index, 0}};
    std::size_t columns = n;
    bool depends = false;  // on built curves with quote Jacobians or on FX inputs
    for (const auto& [index, built] : *problem.built_curves) {
        if (!built.jacobian || index == problem.market_index) continue;
        depends = true;
        if (!with_built) continue;
        traced.push_back({index, columns});
        columns += built.discount_factors.size() - 1;
    }
    std::size_t fx_first = CalibrationTargets::npos;
    const std::size_t fx_count = problem.targets->fx_inputs().size();
    depends = depends || fx_count > 0;
    if (with_built && fx_count > 0) {
        fx_first = columns;
        columns += fx_count;
    }
    Linearization result;
    // Without dependencies the own block is the whole linearization.
    result.with_built = with_built || !depends;
    const bool analytic = CORVANE_TRY(problem.targets->residuals_and_jacobian(
        curve_set(problem, trial, nullptr), problem.reference_date, traced, fx_first, columns, result.residuals,
        rows));
    if (!analytic) {
        result.residuals = CORVANE_TRY(price_entries(problem, trial, nullptr));
        result.own = CORVANE_TRY(jacobian(problem, x));
        for (std::size_t c = 1; c < traced.size(); ++c) {
            const BootstrappedCurve& built = *problem.built_curves->find(traced[c].index);
            result.cross.emplace_back(traced[c].index, CORVANE_TRY(node_moves(problem, traced[c].index, built, x)));
        }
        return result;
    }
    result.traced = true;
    const std::size_t curve_columns = fx_first == CalibrationTargets::npos ? columns : fx_first;
    for (std::size_t c = 1; c < traced.size(); ++c) {
        const std::size_t first = traced[c].first_column;
        const std::size_t last = c + 1 < traced.size() ? traced[c + 1].first_column : curve_columns;
        std::vector<std::vector<double>> block(n);
        for (std::size_t k = 0; k < rows.size() && k < n; ++k)
            block[k].assign(rows[k].begin() + std::ptrdiff_t(first), rows[k].begin() + std::ptrdiff_t(last));
        result.cross.emplace_back(traced[c].index, std::move(block));
    }
    if (with_built && fx_count > 0) {
        result.fx.assign(n, {});
        for (std::size_t k = 0; k < rows.size() && k < n; ++k)
            result.fx[k].assign(rows[k].begin() + std::ptrdiff_t(curve_columns), rows[k].end());
    }
    // The own block is what is left of the rows once the others are copied out.
    // (a row the targets did not give stays empty).
    const std::size_t given = rows.size();
    rows.resize(n);
    for (std::size_t k = 0; k < given && k < n; ++k) rows[k].resize(n);
    result.own = std::move(rows);
    return result;
}

Result<BootstrappedCurve> MultiCurveBootstrapper::solve_problem(const CurveCalibrationProblem& problem) {
    const std::string name = curve_text(problem.market_index);
    const CalibrationTargets& targets = *problem.targets;
    const std::size_t n = targets.size();
    const std::vector<double> weights = residual_weights(targets);

    std::vector<double> x(n, 0.99);
    // The linearization of x in its own nodes. Targets that differentiate
    // give it with the residuals in one pass, so every trial point is linearized
    // as it is priced and an accepted one is never priced again. Otherwise a trial
    // point is only priced (`evaluated`), and its central differences are taken
    // once it is accepted and not yet converged.
    std::optional<Linearization> at = CORVANE_TRY(linearize(problem, x, false));
    std::optional<std::vector<double>> evaluated;
    // The rows of a linearization that is dropped serve the next one.
    std::vector<std::vector<double>> spare;
    auto drop = [&spare](std::optional<Linearization>& linearization) {
        if (linearization) spare = std::move(linearization->own);
        linearization.reset();
    };

    for (int iteration = 0;; ++iteration) {
        const std::vector<double> r = at ? at->residuals : std::move(*evaluated);
        if (r.size() != n) return CoreError::solver("Vector solver requires residual size == variable size");
        for (std::size_t k = 0; k < n; ++k)
            if (std::isnan(r[k]))
                return CoreError::solver("Newton solver for curve " + name + " met a NaN residual for quote '" +
                                         targets.label(k) + "'" + unit_suspect(targets));
        const double norm = weighted_residual_norm(r, weights);
        if (norm < tolerance) break;
        // The limit counts Newton steps; the tolerance is tested first so that a
        // step that converges on the last allowed iteration still counts.
        if (iteration >= max_iterations)
            return failure_at("Newton solver for curve " + name + " did not converge within " +
                                  std::to_string(max_iterations) + " iterations", targets, r, weights);

        if (!at) at = CORVANE_TRY(linearize(problem, x, false));
        const bool traced = at->traced;
        const std::vector<std::vector<double>>& j = at->own;
        bool square = j.size() == n;
        for (const auto& row : j) square = square && row.size() == n;
        if (!square) return CoreError::solver("Linear system dimensions are inconsistent");

        DenseLu lu(j);
        if (lu.singular())
            return failure_at("Singular Jacobian in the Newton step of curve " + name, targets, r, weights);
        const std::vector<double> d = lu.solve(r);
        for (double di : d)
            if (!std::isfinite(di))
                return failure_at("Newton step for curve " + name + " is not a finite number", targets, r, weights);

        bool accepted = false;
        double lambda = 1.0;
        std::vector<double> trial(n);
        for (int attempt = 0; attempt < max_step_trials; ++attempt, lambda *= 0.5) {
            bool admissible = true;
            for (std::size_t i = 0; i < n; ++i) {
                trial[i] = std::fma(d[i], -lambda, x[i]);
                if (!std::isfinite(trial[i]) || trial[i] <= 0.0) admissible = false;
            }
            // A curve whose discount factors are not positive between its pillars is
            // never a solution: shorten the step.
            if (admissible && problem.interpolator == Interpolator::CubicSpline)
                admissible = positive_between_pillars(problem.interpolator, problem.pillar_times,
                                                      curves_from_parameters(problem, trial).discount_factors);
            if (!admissible) continue;
            std::optional<Linearization> trial_at;
            std::vector<double> r_trial;
            if (traced) {
                trial_at = CORVANE_TRY(linearize(problem, trial, false, std::move(spare)));
                r_trial = trial_at->residuals;
            } else {
                r_trial = CORVANE_TRY(residuals(problem, trial));
            }
            bool has_nan = false;
            for (double value : r_trial) has_nan = has_nan || std::isnan(value);
            const double trial_norm = weighted_residual_norm(r_trial, weights);
            if (has_nan || trial_norm > norm) {
                drop(trial_at);
                continue;
            }
            accepted = true;
            x = trial;
            drop(at);
            at = std::move(trial_at);
            evaluated = std::move(r_trial);
            break;
        }
        if (!accepted)
            return failure_at("Vector Newton step failed to improve residual of curve " + name, targets, r, weights);
    }

    // The Jacobian at the final x, with the blocks of the built curves.
    if (!at || !at->with_built) {
        drop(at);
        at = CORVANE_TRY(linearize(problem, x, true, std::move(spare)));
    }
    BootstrappedCurve curve = curves_from_parameters(problem, x);
    return attach_quote_jacobian(problem, std::move(curve), x, *at);
}

}  // namespace corvane
