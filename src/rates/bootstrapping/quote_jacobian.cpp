// The quote Jacobian of a solved curve: its nodes' derivatives with respect to its
// own quotes (implicit-function rule on the residuals at the solution) and, by the
// chain rule through the residuals' derivatives in their nodes, to the quotes of
// the curves it was built on; then the quotes as tape variables and the output
// nodes linked to them.
#include <cmath>
#include <string>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "indices/shown_index.hpp"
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

using Linearization = MultiCurveBootstrapper::Linearization;

// The inputs a node is chained to after its own quotes, in the order of its row.
std::vector<const CurveDependency*> chained_inputs(const std::vector<CurveDependency>& dependencies,
                                                   const CurveDependency& fx) {
    std::vector<const CurveDependency*> out;
    for (const CurveDependency& dependency : dependencies) out.push_back(&dependency);
    out.push_back(&fx);
    return out;
}

// Curves solved before: each of their nodes bumped, the residual move turned into
// node moves of this curve, chained later with that curve's own quote Jacobian. A
// curve none of whose nodes moves this one adds nothing.
std::vector<CurveDependency> earlier_curves(const CurveCalibrationProblem& problem, const Linearization& linearization,
                                            const DenseLu& lu, std::size_t n) {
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
    return dependencies;
}

// The FX spots the residuals read: d x / d spot = -J^-1 (d r / d spot). A spot none
// of them reads adds nothing.
CurveDependency fx_spots(const CalibrationTargets& targets, const Linearization& linearization, const DenseLu& lu,
                         std::size_t n) {
    CurveDependency fx;
    if (linearization.fx.empty()) return fx;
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
        fx.node_sensitivities.resize(n);
        for (std::size_t k = 0; k < n; ++k) fx.node_sensitivities[k].push_back(-y[k]);
        fx.quote_values.push_back(inputs[f].rate);
        fx.labels.push_back(inputs[f].label);
    }
    return fx;
}

// Row k: node k's derivatives in the own quotes, then in each earlier curve's
// quotes (chained through its Jacobian), then in the FX spots.
std::vector<std::vector<double>> chained_rows(const std::vector<std::vector<double>>& own,
                                              const std::vector<CurveDependency>& dependencies,
                                              const CurveDependency& fx, std::size_t width) {
    std::vector<std::vector<double>> rows(own.size());
    for (std::size_t k = 0; k < own.size(); ++k) {
        std::vector<double>& row = rows[k];
        row.reserve(width);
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
        if (!fx.quote_values.empty())
            row.insert(row.end(), fx.node_sensitivities[k].begin(), fx.node_sensitivities[k].end());
    }
    return rows;
}

// The output nodes: the first discount factor 1, then each node one recorded
// operation with an edge d node / d p = J to every pillar value it moves with.
std::vector<DualFwd> linked_nodes(const std::vector<double>& x, const std::vector<std::vector<double>>& rows,
                                  const std::vector<DualFwd>& pillar_values) {
    std::vector<DualFwd> nodes;
    nodes.reserve(x.size() + 1);
    nodes.push_back(DualFwd::variable(1.0));
    for (std::size_t k = 1; k <= x.size(); ++k) {
        const std::vector<double>& row = rows[k - 1];
        NodeBuilder links(this_thread_tape());
        for (std::size_t j = 0; j < row.size() && j < pillar_values.size(); ++j)
            if (std::fabs(row[j]) > 1e-16 && pillar_values[j].has_node())
                links.add_parent(pillar_values[j].node(), row[j]);
        if (links.parent_count() == 0) nodes.push_back(DualFwd::variable(x[k - 1]));
        else nodes.push_back(DualFwd(x[k - 1], record_tape_node(links)));
    }
    return nodes;
}

}  // namespace

Result<BootstrappedCurve> MultiCurveBootstrapper::attach_quote_jacobian(
    const CurveCalibrationProblem& problem, BootstrappedCurve curve, const std::vector<double>& x,
    const Linearization& linearization) {
    const std::size_t n = x.size();
    const CalibrationTargets& targets = *problem.targets;

    // Own quotes: d x / d q = -J^-1 diag(d), d[j] the residual's derivative in its quote.
    const BootstrappedCurve trial = curves_from_parameters(problem, x);
    CurveSetView curves;
    for (const auto& [index, built] : *problem.built_curves) curves.insert_or_assign(index, &built);
    curves.insert_or_assign(trial.market_index, &trial);
    const std::vector<double> sensitivities = CORVANE_TRY(targets.quote_sensitivities(curves, problem.reference_date));
    CORVANE_ASSERT(sensitivities.size() == n, "one quote sensitivity per calibration entry");

    const DenseLu lu(linearization.own);
    // A singular Jacobian would silently give zero sensitivities to every quote.
    if (lu.singular())
        return CoreError::solver("Singular Jacobian in the quote Jacobian of curve " +
                shown_index(problem.market_index));

    std::vector<std::vector<double>> own(n, std::vector<double>(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) own[j][j] = sensitivities[j];
    own = lu.solve_rows(own);
    for (std::vector<double>& row : own)
        for (double& entry : row) entry = -entry;
    const std::vector<CurveDependency> dependencies = earlier_curves(problem, linearization, lu, n);
    const CurveDependency fx = fx_spots(targets, linearization, lu, n);

    // The quotes as tape variables, with their labels: own, earlier curves', FX spots.
    std::vector<DualFwd> pillar_values;
    std::vector<std::string> labels;
    for (std::size_t j = 0; j < n; ++j) {
        pillar_values.push_back(DualFwd::variable(targets.value(j)));
        labels.push_back(targets.label(j));
    }
    for (const CurveDependency* dependency : chained_inputs(dependencies, fx)) {
        for (double value : dependency->quote_values) pillar_values.push_back(DualFwd::variable(value));
        labels.insert(labels.end(), dependency->labels.begin(), dependency->labels.end());
    }
    std::vector<std::vector<double>> rows = chained_rows(own, dependencies, fx, pillar_values.size());
    curve.output_discount_factors = linked_nodes(x, rows, pillar_values);
    curve.pillar_values = std::move(pillar_values);
    return std::move(curve).with_pillar_labels(std::move(labels)).with_jacobian(std::move(rows));
}

}  // namespace corvane
