// The solve of one discount curve among curves solved before it: a damped Newton
// method on all of its discount factors at once, with residuals from the
// calibration targets, their Jacobian and a dense LU solve; then the Jacobian of
// its nodes with respect to its own quotes and, by the chain rule, to the quotes
// of the curves it was built on. The residual Jacobian (in the curve's own nodes
// and in those of the curves it was built on) comes with the residuals in one
// traced pass when the targets can differentiate; otherwise from central
// differences.
//
// Everything up to the final assembly runs on plain numbers and leaves the tape
// untouched; the assembly registers the quotes as tape variables and links the
// output nodes to them.
#pragma once

#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "rates/bootstrapping/bootstrapped_curve.hpp"
#include "rates/bootstrapping/index_map.hpp"

namespace corvane {

struct BootstrapContext;
struct CurveConfiguration;

struct MultiCurveBootstrapper {
    static constexpr int max_iterations = 200;
    // A residual is repriced within `tolerance`, or within `relative_tolerance` of
    // its quote's scale where that is larger (rounding alone leaves an FX outright
    // of 16,250 a unit in the last place, 3.6e-12, off).
    static constexpr double tolerance = 1e-12;
    static constexpr double relative_tolerance = 1e-14;
    static constexpr int max_step_trials = 12;

    // Solves the curve of `configuration` (reference date and calibration entries
    // resolved) against the curves solved before it.
    static Result<BootstrappedCurve> solve(const BootstrapContext& context, const MarketIndex& market_index,
                                           const CurveConfiguration& configuration,
                                           const IndexMap<BootstrappedCurve>& built_curves);
    // The Newton iteration and quote-Jacobian phase on a prepared problem.
    static Result<BootstrappedCurve> solve_problem(const CurveCalibrationProblem& problem);

    // The trial curve of parameters x: nodes [1.0, x...], no sensitivities.
    static BootstrappedCurve curves_from_parameters(const CurveCalibrationProblem& problem,
                                                    const std::vector<double>& x);
    // One residual per calibration entry, priced on the built curves and the trial
    // curve of x.
    static Result<std::vector<double>> residuals(const CurveCalibrationProblem& problem,
                                                 const std::vector<double>& x);
    // The residuals at x and their derivatives in the trial curve's nodes 1 .. n
    // (`own`, row k = residual k) and, when `with_built` is set, in the nodes 1 .. m
    // of every built curve that carries a quote Jacobian (`cross`, one n x m block
    // per such curve, in map order). One traced pass when the targets can
    // differentiate, else central differences (`jacobian`, `node_moves`).
    struct Linearization {
        bool traced = false;      // one traced pass (else central differences)
        bool with_built = false;  // `cross` holds the built curves' blocks
        std::vector<double> residuals;
        std::vector<std::vector<double>> own;
        std::vector<std::pair<MarketIndex, std::vector<std::vector<double>>>> cross;
        // With the built curves, traced: the derivatives in the targets' FX inputs
        // (n x fx_inputs().size()); empty otherwise.
        std::vector<std::vector<double>> fx;
    };
    // `rows` lends the storage of rows no longer needed (their values are not read).
    static Result<Linearization> linearize(const CurveCalibrationProblem& problem, const std::vector<double>& x,
                                           bool with_built, std::vector<std::vector<double>> rows = {});

    // Central differences, two residual evaluations per parameter (up first), the
    // down point floored at 1e-8. Row k = residual k, column j = parameter j. The
    // rule the traced Jacobian is held against.
    static Result<std::vector<std::vector<double>>> jacobian(const CurveCalibrationProblem& problem,
                                                             const std::vector<double>& x);
    // The residuals at x with node `node` of the built curve `curve` (held under
    // `index`) moved by h (the moved value floored at 1e-10), and the move actually
    // applied. Only that one curve is copied; every other curve is borrowed.
    static Result<std::pair<std::vector<double>, double>> bumped_residuals(
        const CurveCalibrationProblem& problem, const MarketIndex& index, const BootstrappedCurve& curve,
        std::size_t node, double h, const std::vector<double>& x);

    // Central differences of the residuals at x in every node i >= 1 of the built
    // curve `curve` (held under `index`): column i - 1 is (r_up - r_down) / (b_up -
    // b_down) from bumped_residuals with h = max(|DF[i]| * 1e-6, 1e-10) and -h.
    static Result<std::vector<std::vector<double>>> node_moves(const CurveCalibrationProblem& problem,
                                                               const MarketIndex& index,
                                                               const BootstrappedCurve& curve,
                                                               const std::vector<double>& x);

    // Fills pillar values, labels, Jacobian and output discount factors of the
    // solved curve of x from the linearization at x (with the built curves).
    static Result<BootstrappedCurve> attach_quote_jacobian(const CurveCalibrationProblem& problem,
                                                           BootstrappedCurve curve, const std::vector<double>& x,
                                                           const Linearization& linearization);
};

// The largest absolute residual; NaN entries are ignored; 0 for an empty list.
double residual_norm(const std::vector<double>& residuals);

// Per entry of `targets`, the factor (at most 1) that puts its residual on the
// scale of `MultiCurveBootstrapper::tolerance`: 1 for a quote of scale up to
// tolerance / relative_tolerance. The solve has converged when the largest
// weighted residual is below the tolerance.
std::vector<double> residual_weights(const CalibrationTargets& targets);
// The largest weighted absolute residual; NaN entries are ignored.
double weighted_residual_norm(const std::vector<double>& residuals, const std::vector<double>& weights);

}  // namespace corvane
