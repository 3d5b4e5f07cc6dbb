// The solve of a configured curve: its calibration entries priced by their
// calibration instruments against the curve set of each evaluation.
#include <memory>

#include "indices/shown_index.hpp"
#include "rates/bootstrapping/bootstrap_context.hpp"
#include "rates/bootstrapping/entry_targets.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

namespace corvane {

// Turns one resolved configuration into a calibration problem and hands it to solve_problem. The
// reference date and the constructed instruments must be set beforehand; if either is missing, an
// error naming the curve is returned before any targets are made.
Result<BootstrappedCurve> MultiCurveBootstrapper::solve(const BootstrapContext& context,
                                                        const MarketIndex& market_index,
                                                        const CurveConfiguration& configuration,
                                                        const IndexMap<BootstrappedCurve>& built_curves) {
    const std::string name = shown_index(configuration.market_index);
    if (!configuration.reference_date)
        return CoreError::value_not_set("Curve " + name + " configuration not resolved");
    if (!configuration.calibration_instruments)
        return CoreError::value_not_set("Calibration instruments of curve " + name + " not constructed.");
    const std::vector<CalibrationEntry>& entries = *configuration.calibration_instruments;
    // The problem holds plain pointers to the targets and to `built_curves`, so this owner has to
    // live until solve_problem returns.
    const std::unique_ptr<CalibrationTargets> targets = make_entry_targets(entries, context);

    CurveCalibrationProblem problem;
    problem.pillar_times.reserve(entries.size() + 1);
    // Time zero is a pillar without a quote, so n entries give n + 1 times and entry k sits at
    // pillar k + 1.
    problem.pillar_times.push_back(0.0);
    for (const CalibrationEntry& entry : entries)
        problem.pillar_times.push_back(
            year_fraction(configuration.day_counter, *configuration.reference_date, entry.pillar_date));
    problem.market_index = market_index;
    problem.targets = targets.get();
    problem.built_curves = &built_curves;
    problem.reference_date = *configuration.reference_date;
    problem.interpolator = configuration.interpolator;
    problem.day_counter = configuration.day_counter;
    return solve_problem(problem);
}

}  // namespace corvane
