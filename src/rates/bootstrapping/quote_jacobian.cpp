// The quote Jacobian of a solved curve: its nodes' derivatives with respect to its
// own quotes (implicit-function rule on the residuals at the solution) and, by the
// chain rule through the residuals' derivatives in their nodes, to the quotes of
// the curves it was built on; then the quotes as tape variables and the output
// nodes linked to them.
#include <cmath>
#include <string>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "rates/bootstrapping/dense_lu.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

namespace corvane {

namespace {

// What this curve inherits from one curve solved before it.
struct CurveDependency {
    std::vector<std::vector<double>> node_sensitivities;  // n x m_C: d x[k] / d DF_C[i]
    std::vector<std::vector<double>> quote_jacobian;      // J_C
    std::vector<double> quote_values;
    std::vector<std::string> labels;
};

}  // namespace

Result<BootstrappedCurve> MultiCurveBootstrapper::attach_quote_jacobian(
    const CurveCalibrationProblem& problem, BootstrappedCurve curve, const std::vector<double>& x,
    const Linearization& linearization) {
    const std::vector<std::vector<double>>& residual_jacobian = linearization.own;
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
    for (std::size_t j = 0; j < n; ++j) own[j][j] = sensitivities[j];
    own = lu.solve_rows(own);
    for (std::vector<double>& row : own)
        for (double& entry : row) entry = -entry;

    // Curves solved before: bump each of their nodes, turn the residual move into
    // node moves of this curve, and chain with that curve's own quote Jacobian.
    std::vector<CurveDependency> dependencies;
    for (const auto& [index, moves] : linearization.cross) {
        const BootstrappedCurve& built = *problem.built_curves->find(index);
        const std::size_t m = built.discount_factors.size() - 1;
        std::vector<std::vector<double>> weights(n, std::vector<double>(m, 0.0));
        bool found = false;
        const std::vector<std::vector<double>> solved = lu.solve_rows(moves);
        for (std::size_t i = 0; i < m; ++i) {
            for (std::size_t k = 0; k < n; ++k)
                if (std::fabs(solved[k][i]) > 1e-16) {
                    weights[k][i] = -solved[k][i];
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

    // The FX spots the residuals read: d x / d spot = -J^-1 (d r / d spot). A spot
    // none of them reads adds nothing.
    CurveDependency fx_dependency;
    if (!linearization.fx.empty()) {
        const std::vector<CalibrationTargets::FxInput> inputs = targets.fx_inputs();
        std::vector<double> column(n);
        for (std::size_t f = 0; f < inputs.size(); ++f) {
            bool read = false;
            for (std::size_t k = 0; k < n; ++k) {
                column[k] = f < linearization.fx[k].size() ? linearization.fx[k][f] : 0.0;
                read = read || column[k] != 0.0;
            }
            if (!read) continue;
            const std::vector<double> y = lu.solve(column);
            fx_dependency.node_sensitivities.resize(n);
            for (std::size_t k = 0; k < n; ++k) fx_dependency.node_sensitivities[k].push_back(-y[k]);
            fx_dependency.quote_values.push_back(inputs[f].rate);
            fx_dependency.labels.push_back(inputs[f].label);
        }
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
    for (double value : fx_dependency.quote_values) pillar_values.push_back(DualFwd::variable(value));
    labels.insert(labels.end(), fx_dependency.labels.begin(), fx_dependency.labels.end());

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
        if (!fx_dependency.quote_values.empty())
            row.insert(row.end(), fx_dependency.node_sensitivities[k].begin(), fx_dependency.node_sensitivities[k].end());
    }

    std::vector<DualFwd> nodes;
    nodes.reserve(n + 1);
    nodes.push_back(DualFwd::variable(1.0));
    // Each node one recorded operation with an edge d node / d p = J to every
    // pillar value it moves with.
    for (std::size_t k = 1; k <= n; ++k) {
        const std::vector<double>& row = rows[k - 1];
        NodeBuilder links(this_thread_tape());
        for (std::size_t j = 0; j < row.size() && j < pillar_values.size(); ++j)
            if (std::fabs(row[j]) > 1e-16 && pillar_values[j].has_node())
                links.add_parent(pillar_values[j].node(), row[j]);
        if (links.parent_count() == 0) nodes.push_back(DualFwd::variable(x[k - 1]));
        else nodes.push_back(DualFwd(x[k - 1], record_tape_node(links)));
    }

    curve.pillar_values = std::move(pillar_values);
    curve.output_discount_factors = std::move(nodes);
    return std::move(curve).with_pillar_labels(std::move(labels)).with_jacobian(std::move(rows));
}

}  // namespace corvane
