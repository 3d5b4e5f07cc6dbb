#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

#include <cmath>
#include <string>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "rates/bootstrapping/dense_lu.hpp"

namespace corvane {

namespace {

// Prices every entry against the built curves (one of them optionally replaced
// by `override_curve`) and the trial curve.
Result<std::vector<double>> price_entries(const CurveCalibrationProblem& problem, const BootstrappedCurve& trial,
                                          const BootstrappedCurve* override_curve) {
    CurveSetView curves;
    for (const auto& [index, curve] : *problem.built_curves) curves.insert_or_assign(index, &curve);
    if (override_curve != nullptr) curves.insert_or_assign(override_curve->market_index, override_curve);
    curves.insert_or_assign(trial.market_index, &trial);
    return problem.targets->residuals(curves, problem.reference_date);
}

std::string curve_text(const MarketIndex& index) { return index.to_string(); }

}  // namespace

double residual_norm(const std::vector<double>& residuals) {
    double norm = 0.0;
    for (double r : residuals) norm = std::fmax(norm, std::fabs(r));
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
        Result<std::vector<double>> r_up = price_entries(problem, trial, nullptr);
        if (!r_up) return std::move(r_up).error();
        trial.discount_factors[j + 1] = down;
        Result<std::vector<double>> r_down = price_entries(problem, trial, nullptr);
        if (!r_down) return std::move(r_down).error();
        trial.discount_factors[j + 1] = xj;

        const double divisor = up - down;
        for (std::size_t k = 0; k < n; ++k) rows[k][j] = ((*r_up)[k] - (*r_down)[k]) / divisor;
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

Result<BootstrappedCurve> MultiCurveBootstrapper::solve_problem(const CurveCalibrationProblem& problem) {
    const std::string name = curve_text(problem.market_index);
    const CalibrationTargets& targets = *problem.targets;
    const std::size_t n = targets.size();

    std::vector<double> x(n, 0.99);
    std::optional<std::vector<std::vector<double>>> final_jacobian;
    std::optional<std::vector<std::vector<double>>> accepted_jacobian;

    for (int iteration = 0;; ++iteration) {
        std::vector<double> r = CORVANE_TRY(residuals(problem, x));
        if (r.size() != n) return CoreError::solver("Vector solver requires residual size == variable size");
        for (std::size_t k = 0; k < n; ++k)
            if (std::isnan(r[k]))
                return CoreError::solver("Newton solver for curve " + name + " met a NaN residual for quote '" +
                                         targets.label(k) + "'");
        const double norm = residual_norm(r);
        if (norm < tolerance) {
            if (accepted_jacobian) final_jacobian = std::move(accepted_jacobian);
            else final_jacobian = CORVANE_TRY(jacobian(problem, x));
            break;
        }
        // The limit counts Newton steps; the tolerance is tested first so that a
        // step that converges on the last allowed iteration still counts.
        if (iteration >= max_iterations)
            return CoreError::solver("Newton solver for curve " + name + " did not converge within " +
                                     std::to_string(max_iterations) + " iterations");

        std::vector<std::vector<double>> j = CORVANE_TRY(jacobian(problem, x));
        bool square = j.size() == n;
        for (const auto& row : j) square = square && row.size() == n;
        if (!square) return CoreError::solver("Linear system dimensions are inconsistent");

        DenseLu lu(j);
        if (lu.singular()) return CoreError::solver("Singular Jacobian");
        const std::vector<double> d = lu.solve(r);
        for (double di : d)
            if (!std::isfinite(di))
                return CoreError::solver("Newton step for curve " + name + " is not a finite number");

        bool accepted = false;
        double lambda = 1.0;
        std::vector<double> trial(n);
        for (int attempt = 0; attempt < max_step_trials; ++attempt, lambda *= 0.5) {
            bool admissible = true;
            for (std::size_t i = 0; i < n; ++i) {
                trial[i] = std::fma(d[i], -lambda, x[i]);
                if (!std::isfinite(trial[i]) || trial[i] <= 0.0) admissible = false;
            }
            if (!admissible) continue;
            std::vector<double> r_trial = CORVANE_TRY(residuals(problem, trial));
            bool has_nan = false;
            for (double value : r_trial) has_nan = has_nan || std::isnan(value);
            const double trial_norm = residual_norm(r_trial);
            if (has_nan || trial_norm > norm) continue;
            accepted = true;
            if (trial_norm < tolerance) accepted_jacobian = CORVANE_TRY(jacobian(problem, trial));
            else accepted_jacobian.reset();
            x = trial;
            break;
        }
        if (!accepted) return CoreError::solver("Vector Newton step failed to improve residual");
    }

    if (!final_jacobian) return CoreError::solver("Newton solver did not return a Jacobian");
    BootstrappedCurve curve = curves_from_parameters(problem, x);
    return attach_quote_jacobian(problem, std::move(curve), x, *final_jacobian);
}

}  // namespace corvane

namespace corvane {

namespace {

// What this curve inherits from one curve solved before it.
struct CurveDependency {
    std::vector<std::vector<double>> node_sensitivities;  // n x m_C: d x[k] / d DF_C[i]
    std::vector<std::vector<double>> quote_jacobian;      // J_C
    std::vector<double> quote_values;
    std::vector<std::string> labels;
};

// node + J * (p - value(p)): one recorded operation that keeps node's value and
// adds the edge d node / d p = J.
DualFwd add_linked_term(const DualFwd& node, double j, const DualFwd& p) {
    using namespace expr;
    return materialize(sum(act(node), prod(con(HyperDual(j)), diff(act(p), con(HyperDual(p.v()))))));
}

}  // namespace

Result<BootstrappedCurve> MultiCurveBootstrapper::attach_quote_jacobian(
    const CurveCalibrationProblem& problem, BootstrappedCurve curve, const std::vector<double>& x,
    const std::vector<std::vector<double>>& residual_jacobian) {
    const std::size_t n = x.size();
    const CalibrationTargets& targets = *problem.targets;
    const std::string name = problem.market_index.to_string();

    // Own quotes: d x / d q = -J^-1 diag(d), d[j] the residual's derivative in its quote.
    const BootstrappedCurve trial = curves_from_parameters(problem, x);
    CurveSetView curves;
    for (const auto& [index, built] : *problem.built_curves) curves.insert_or_assign(index, &built);
    curves.insert_or_assign(trial.market_index, &trial);
    const std::vector<double> sensitivities = CORVANE_TRY(targets.quote_sensitivities(curves, problem.reference_date));
    CORVANE_ASSERT(sensitivities.size() == n, "one quote sensitivity per calibration entry");

    const DenseLu lu(residual_jacobian);
    // A singular Jacobian would silently give zero sensitivities to every quote.
    if (lu.singular())
        return CoreError::solver("Singular Jacobian in the quote Jacobian of curve " + name);

    std::vector<std::vector<double>> own(n, std::vector<double>(n, 0.0));
    std::vector<double> unit(n, 0.0);
    for (std::size_t j = 0; j < n; ++j) {
        unit.assign(n, 0.0);
        unit[j] = sensitivities[j];
        const std::vector<double> y = lu.solve(unit);
        for (std::size_t k = 0; k < n; ++k) own[k][j] = -y[k];
    }

    // Curves solved before: bump each of their nodes, turn the residual move into
    // node moves of this curve, and chain with that curve's own quote Jacobian.
    std::vector<CurveDependency> dependencies;
    for (const auto& [index, built] : *problem.built_curves) {
        if (!built.jacobian) continue;
        const std::size_t m = built.discount_factors.size() - 1;
        std::vector<std::vector<double>> moves(n, std::vector<double>(m, 0.0));
        for (std::size_t i = 1; i <= m; ++i) {
            const double h = std::fmax(std::fabs(built.discount_factors[i]) * 1e-6, 1e-10);
            auto up = CORVANE_TRY(bumped_residuals(problem, index, built, i, h, x));
            auto down = CORVANE_TRY(bumped_residuals(problem, index, built, i, -h, x));
            const double divisor = up.second - down.second;
            for (std::size_t k = 0; k < n; ++k) moves[k][i - 1] = (up.first[k] - down.first[k]) / divisor;
        }
        std::vector<std::vector<double>> weights(n, std::vector<double>(m, 0.0));
        bool found = false;
        std::vector<double> column(n);
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t k = 0; k < n; ++k) column[k] = moves[k][i];
            const std::vector<double> y = lu.solve(column);
            for (std::size_t k = 0; k < n; ++k)
                if (std::fabs(y[k]) > 1e-16) {
                    weights[k][i] = -y[k];
                    found = true;
                }
        }
        if (!found) continue;
        CurveDependency dependency;
        dependency.node_sensitivities = std::move(weights);
        dependency.quote_jacobian = *built.jacobian;
        if (built.pillar_values)
            for (const DualFwd& value : *built.pillar_values) dependency.quote_values.push_back(value.v());
        dependency.labels = built.pillar_labels_or_blank();
        dependencies.push_back(std::move(dependency));
    }

    // Assembly: the quotes as tape variables, their labels, the chained Jacobian.
    std::vector<DualFwd> pillar_values;
    std::vector<std::string> labels;
    for (std::size_t j = 0; j < n; ++j) {
        pillar_values.push_back(DualFwd::variable(targets.value(j)));
        labels.push_back(targets.label(j));
    }
    for (const CurveDependency& dependency : dependencies) {
        for (double value : dependency.quote_values) pillar_values.push_back(DualFwd::variable(value));
        labels.insert(labels.end(), dependency.labels.begin(), dependency.labels.end());
    }

    std::vector<std::vector<double>> rows(n);
    for (std::size_t k = 0; k < n; ++k) {
        std::vector<double>& row = rows[k];
        row.reserve(pillar_values.size());
        row = own[k];
        for (const CurveDependency& dependency : dependencies) {
            const auto& w = dependency.node_sensitivities[k];
            for (std::size_t j = 0; j < dependency.quote_values.size(); ++j) {
                double total = 0.0;
                for (std::size_t i = 0; i < dependency.quote_jacobian.size(); ++i)
                    total = std::fma(w[i], dependency.quote_jacobian[i][j], total);
                row.push_back(total);
            }
        }
    }

    std::vector<DualFwd> nodes;
    nodes.reserve(n + 1);
    nodes.push_back(DualFwd::variable(1.0));
    for (std::size_t k = 1; k <= n; ++k) {
        DualFwd node = DualFwd::variable(x[k - 1]);
        const std::vector<double>& row = rows[k - 1];
        for (std::size_t j = 0; j < row.size() && j < pillar_values.size(); ++j)
            if (std::fabs(row[j]) > 1e-16) node = add_linked_term(node, row[j], pillar_values[j]);
        nodes.push_back(node);
    }

    curve.pillar_values = std::move(pillar_values);
    curve.output_discount_factors = std::move(nodes);
    return std::move(curve).with_pillar_labels(std::move(labels)).with_jacobian(std::move(rows));
}

}  // namespace corvane
