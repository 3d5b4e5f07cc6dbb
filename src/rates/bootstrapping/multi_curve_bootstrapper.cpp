#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "rates/bootstrapping/dense_lu.hpp"
#include "rates/yieldtermstructure/curve_interpolation.hpp"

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

// The same, for the entries the request selects (see CalibrationTargets).
Result<bool> price_selected(const CurveCalibrationProblem& problem, const BootstrappedCurve& trial,
                            const CalibrationTargets::SelectivePricing& request,
                            const BootstrappedCurve* override_curve = nullptr) {
    CurveSetView curves;
    for (const auto& [index, curve] : *problem.built_curves) curves.insert_or_assign(index, &curve);
    if (override_curve != nullptr) curves.insert_or_assign(override_curve->market_index, override_curve);
    curves.insert_or_assign(trial.market_index, &trial);
    return problem.targets->price_selected(curves, problem.reference_date, request);
}

// Whether a look-up on a curve reads only the two nodes around it: linear or
// log-linear interpolation over strictly increasing pillar times.
bool local_interpolation(Interpolator interpolator, const std::vector<double>& pillar_times) {
    if (interpolator != Interpolator::Linear && interpolator != Interpolator::LogLinear) return false;
    for (std::size_t i = 1; i < pillar_times.size(); ++i)
        if (!(pillar_times[i - 1] < pillar_times[i])) return false;
    return true;
}
bool local_interpolation(const CurveCalibrationProblem& problem) {
    return local_interpolation(problem.interpolator, problem.pillar_times);
}

// The times at which moving node m of a curve with these pillar times and local
// interpolation changes a look-up: (t[m-1], t[m+1]], from minus infinity for
// m = 1, to plus infinity for the last two nodes (whose segment continues beyond
// the curve).
std::pair<double, double> changed_span(const std::vector<double>& t, std::size_t m) {
    const std::size_t last = t.size() - 1;
    const double after = m == 1 ? -std::numeric_limits<double>::infinity() : t[m - 1];
    const double until = m + 1 >= last ? std::numeric_limits<double>::infinity() : t[m + 1];
    return {after, until};
}

std::string curve_text(const MarketIndex& index) { return index.to_string(); }

// The residuals at a point and, when the targets price entries one by one on a
// curve whose look-ups read only the two nodes around them, how far each entry
// reads the curve being solved; the targets then also hold the values of the
// entries' cash flows at that point (see CalibrationTargets).
struct RecordedPoint {
    std::vector<double> residuals;
    std::vector<double> reach;
    bool recorded = false;
};

// The residuals at x, recorded when possible (else left empty unless `always`).
// Its errors are those of `residuals`.
Result<RecordedPoint> record_point(const CurveCalibrationProblem& problem, const std::vector<double>& x,
                                   bool always = true) {
    const BootstrappedCurve trial = MultiCurveBootstrapper::curves_from_parameters(problem, x);
    RecordedPoint point;
    const std::size_t n = problem.targets->size();
    if (local_interpolation(problem) && x.size() == n && problem.pillar_times.size() == n + 1) {
        point.residuals.assign(n, 0.0);
        point.reach.assign(n, 0.0);
        CalibrationTargets::SelectivePricing request;
        request.residuals = &point.residuals;
        request.watched = &problem.market_index;
        request.reach = &point.reach;
        request.reuse = CalibrationTargets::SelectivePricing::Reuse::Record;
        point.recorded = CORVANE_TRY(price_selected(problem, trial, request));
        if (point.recorded || !always) return point;
    }
    if (always) point.residuals = CORVANE_TRY(price_entries(problem, trial, nullptr));
    return point;
}

// Central differences around x. With a recorded x (the targets' records must be
// those of x): with linear or log-linear interpolation a look-up between the nodes
// around node m reads nothing else, so moving node m = j + 1 changes only look-ups
// at times in (t[m-1], t[m+1]] (from minus infinity for m = 1, to plus infinity for
// the last two nodes, whose segment continues beyond the curve). A column reprices
// only the entries that read beyond t[m-1], and within them only the cash flows
// that read inside the changed span. Everything else keeps its value at x, which
// the pricing would reproduce bit for bit.
Result<std::vector<std::vector<double>>> jacobian_around(const CurveCalibrationProblem& problem,
                                                         const std::vector<double>& x, const RecordedPoint& base) {
    const std::size_t n = x.size();
    std::vector<std::vector<double>> rows(n, std::vector<double>(n, 0.0));
    // One trial curve, bumped and restored in place: only node j + 1 moves.
    BootstrappedCurve trial = MultiCurveBootstrapper::curves_from_parameters(problem, x);
    std::vector<char> selected(n, 1);
    std::vector<double> r_up(n), r_down(n);
    const std::vector<double>& t = problem.pillar_times;

    for (std::size_t j = 0; j < n; ++j) {
        const double xj = x[j];
        const double h = std::fmin(std::fmax(std::fmax(std::fabs(xj), 1.0) * 1e-6, 1e-8),
                                   std::fmax(0.25 * xj, 1e-8));
        const double up = xj + h;
        const double down = std::fmax(xj - h, 1e-8);

        if (base.recorded) {
            const std::size_t m = j + 1;
            const auto [changed_after, changed_until] = changed_span(t, m);
            for (std::size_t k = 0; k < n; ++k) {
                const bool untouched = base.reach[k] <= changed_after;
                selected[k] = untouched ? 0 : 1;
                if (untouched) r_up[k] = r_down[k] = base.residuals[k];
            }
            CalibrationTargets::SelectivePricing request;
            request.selected = &selected;
            request.watched = &problem.market_index;
            request.reuse = CalibrationTargets::SelectivePricing::Reuse::Replay;
            request.changed_after = changed_after;
            request.changed_until = changed_until;
            trial.discount_factors[m] = up;
            request.residuals = &r_up;
            CORVANE_TRY(price_selected(problem, trial, request));
            trial.discount_factors[m] = down;
            request.residuals = &r_down;
            CORVANE_TRY(price_selected(problem, trial, request));
        } else {
            trial.discount_factors[j + 1] = up;
            r_up = CORVANE_TRY(price_entries(problem, trial, nullptr));
            trial.discount_factors[j + 1] = down;
            r_down = CORVANE_TRY(price_entries(problem, trial, nullptr));
        }
        trial.discount_factors[j + 1] = xj;

        const double divisor = up - down;
        for (std::size_t k = 0; k < n; ++k) rows[k][j] = (r_up[k] - r_down[k]) / divisor;
    }
    return rows;
}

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
    Result<RecordedPoint> base = record_point(problem, x, false);
    // A failure at x falls back to pricing every entry, so that the error is the one
    // of the first failing evaluation.
    if (!base) return jacobian_around(problem, x, RecordedPoint{});
    return jacobian_around(problem, x, *base);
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
    const BootstrappedCurve trial = curves_from_parameters(problem, x);

    // The residuals at x, recording the reads on this curve, when its look-ups read
    // only the nodes around them; a failure falls back to repricing everything, so
    // that the error is the one of the first failing evaluation.
    std::vector<double> base(n), reach(n);
    bool recorded = false;
    if (local_interpolation(curve.interpolator, curve.pillar_times) && curve.pillar_times.size() == m + 1 &&
        problem.targets->size() == n) {
        CalibrationTargets::SelectivePricing request;
        request.residuals = &base;
        request.watched = &index;
        request.reach = &reach;
        request.reuse = CalibrationTargets::SelectivePricing::Reuse::Record;
        const Result<bool> priced = price_selected(problem, trial, request);
        recorded = priced.ok() && *priced;
    }

    std::vector<char> selected(n, 1);
    std::vector<double> r_up(n), r_down(n);
    BootstrappedCurve bumped = curve;
    bumped.market_index = index;
    for (std::size_t i = 1; i <= m; ++i) {
        const double original = curve.discount_factors[i];
        const double h = std::fmax(std::fabs(original) * 1e-6, 1e-10);
        double up_move = 0.0, down_move = 0.0;
        if (recorded) {
            const auto [changed_after, changed_until] = changed_span(curve.pillar_times, i);
            for (std::size_t k = 0; k < n; ++k) {
                const bool untouched = reach[k] <= changed_after;
                selected[k] = untouched ? 0 : 1;
                if (untouched) r_up[k] = r_down[k] = base[k];
            }
            CalibrationTargets::SelectivePricing request;
            request.selected = &selected;
            request.watched = &index;
            request.reuse = CalibrationTargets::SelectivePricing::Reuse::Replay;
            request.changed_after = changed_after;
            request.changed_until = changed_until;
            // The same moves as bumped_residuals.
            const double up = std::fmax(original + h, 1e-10);
            const double down = std::fmax(original + -h, 1e-10);
            bumped.discount_factors[i] = up;
            request.residuals = &r_up;
            CORVANE_TRY(price_selected(problem, trial, request, &bumped));
            bumped.discount_factors[i] = down;
            request.residuals = &r_down;
            CORVANE_TRY(price_selected(problem, trial, request, &bumped));
            bumped.discount_factors[i] = original;
            up_move = up - original;
            down_move = down - original;
        } else {
            auto moved_up = CORVANE_TRY(bumped_residuals(problem, index, curve, i, h, x));
            auto moved_down = CORVANE_TRY(bumped_residuals(problem, index, curve, i, -h, x));
            r_up = std::move(moved_up.first);
            r_down = std::move(moved_down.first);
            up_move = moved_up.second;
            down_move = moved_down.second;
        }
        const double divisor = up_move - down_move;
        for (std::size_t k = 0; k < n; ++k) moves[k][i - 1] = (r_up[k] - r_down[k]) / divisor;
    }
    return moves;
}

Result<BootstrappedCurve> MultiCurveBootstrapper::solve_problem(const CurveCalibrationProblem& problem) {
    const std::string name = curve_text(problem.market_index);
    const CalibrationTargets& targets = *problem.targets;
    const std::size_t n = targets.size();

    std::vector<double> x(n, 0.99);
    std::optional<std::vector<std::vector<double>>> final_jacobian;
    std::optional<std::vector<std::vector<double>>> accepted_jacobian;
    // The evaluation of x made by the step that moved to it: pricing is a pure
    // function of the curves, so x is not priced again.
    std::optional<RecordedPoint> evaluated;

    for (int iteration = 0;; ++iteration) {
        const RecordedPoint point = evaluated ? std::move(*evaluated) : CORVANE_TRY(record_point(problem, x));
        evaluated.reset();
        const std::vector<double>& r = point.residuals;
        if (r.size() != n) return CoreError::solver("Vector solver requires residual size == variable size");
        for (std::size_t k = 0; k < n; ++k)
            if (std::isnan(r[k]))
                return CoreError::solver("Newton solver for curve " + name + " met a NaN residual for quote '" +
                                         targets.label(k) + "'");
        const double norm = residual_norm(r);
        if (norm < tolerance) {
            if (accepted_jacobian) final_jacobian = std::move(accepted_jacobian);
            else final_jacobian = CORVANE_TRY(jacobian_around(problem, x, point));
            break;
        }
        // The limit counts Newton steps; the tolerance is tested first so that a
        // step that converges on the last allowed iteration still counts.
        if (iteration >= max_iterations)
            return CoreError::solver("Newton solver for curve " + name + " did not converge within " +
                                     std::to_string(max_iterations) + " iterations");

        std::vector<std::vector<double>> j = CORVANE_TRY(jacobian_around(problem, x, point));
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
            // A curve whose discount factors are not positive between its pillars is
            // never a solution: shorten the step.
            if (admissible && problem.interpolator == Interpolator::CubicSpline)
                admissible = positive_between_pillars(problem.interpolator, problem.pillar_times,
                                                      curves_from_parameters(problem, trial).discount_factors);
            if (!admissible) continue;
            RecordedPoint trial_point = CORVANE_TRY(record_point(problem, trial));
            const std::vector<double>& r_trial = trial_point.residuals;
            bool has_nan = false;
            for (double value : r_trial) has_nan = has_nan || std::isnan(value);
            const double trial_norm = residual_norm(r_trial);
            if (has_nan || trial_norm > norm) continue;
            accepted = true;
            if (trial_norm < tolerance) accepted_jacobian = CORVANE_TRY(jacobian_around(problem, trial, trial_point));
            else accepted_jacobian.reset();
            x = trial;
            evaluated = std::move(trial_point);
            break;
        }
        if (!accepted) return CoreError::solver("Vector Newton step failed to improve residual");
    }

    if (!final_jacobian) return CoreError::solver("Newton solver did not return a Jacobian");
    BootstrappedCurve curve = curves_from_parameters(problem, x);
    return attach_quote_jacobian(problem, std::move(curve), x, *final_jacobian);
}

}  // namespace corvane
