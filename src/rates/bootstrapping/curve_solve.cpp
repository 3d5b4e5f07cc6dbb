// The solve of a configured curve: its calibration entries priced by their
// calibration instruments against the curve set of each evaluation.
#include "quotes/calibration_instrument.hpp"
#include "rates/bootstrapping/bootstrap_context.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

namespace corvane {

namespace {

// A working curve as the calibration instruments read it.
class CurveReader final : public CalibrationCurve {
public:
    explicit CurveReader(const BootstrappedCurve* curve) : curve_(curve) {}
    Result<double> discount_factor(Date date) const override { return curve_->discount_factor(date); }
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        return curve_->forward_rate(start, end, definition);
    }

private:
    const BootstrappedCurve* curve_;
};

class EntryTargets final : public CalibrationTargets {
public:
    EntryTargets(const std::vector<CalibrationEntry>& entries, const BootstrapContext& context)
        : entries_(entries), context_(context) {}

    std::size_t size() const override { return entries_.size(); }
    const std::string& label(std::size_t k) const override { return entries_[k].quote.identifier(); }
    double value(std::size_t k) const override { return entries_[k].value; }

    Result<std::vector<double>> residuals(const CurveSetView& curves, Date reference_date) const override {
        return price(curves, reference_date, true);
    }
    Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves, Date reference_date) const override {
        return price(curves, reference_date, false);
    }

private:
    Result<std::vector<double>> price(const CurveSetView& curves, Date reference_date, bool residual) const {
        std::vector<CurveReader> readers;
        readers.reserve(curves.size());
        CalibrationCurveSet set(reference_date, context_.discount_policies.collateral,
                                context_.discount_policies.fixed_income, context_.fx_store, context_.fixing_store);
        for (const auto& [index, curve] : curves) set.insert(index, readers.emplace_back(curve));
        std::vector<double> values;
        values.reserve(entries_.size());
        for (const CalibrationEntry& entry : entries_) {
            if (!residual) {
                values.push_back(CORVANE_TRY(entry.instrument.quote_sensitivity(set)));
                continue;
            }
            Result<double> r = entry.instrument.residual(set);
            if (!r)
                return CoreError::with_context(std::move(r).error(),
                                               "pricing calibration instrument '" + entry.quote.identifier() + "'");
            values.push_back(*r);
        }
        return values;
    }

    const std::vector<CalibrationEntry>& entries_;
    const BootstrapContext& context_;
};

}  // namespace

Result<BootstrappedCurve> MultiCurveBootstrapper::solve(const BootstrapContext& context,
                                                        const MarketIndex& market_index,
                                                        const CurveConfiguration& configuration,
                                                        const IndexMap<BootstrappedCurve>& built_curves) {
    const std::string name = configuration.market_index.to_string();
    if (!configuration.reference_date)
        return CoreError::value_not_set("Curve " + name + " configuration not resolved");
    if (!configuration.calibration_instruments)
        return CoreError::value_not_set("Calibration instruments of curve " + name + " not constructed.");
    const std::vector<CalibrationEntry>& entries = *configuration.calibration_instruments;
    const EntryTargets targets(entries, context);

    CurveCalibrationProblem problem;
    problem.pillar_times.reserve(entries.size() + 1);
    problem.pillar_times.push_back(0.0);
    for (const CalibrationEntry& entry : entries)
        problem.pillar_times.push_back(
            year_fraction(configuration.day_counter, *configuration.reference_date, entry.pillar_date));
    problem.market_index = market_index;
    problem.targets = &targets;
    problem.built_curves = &built_curves;
    problem.reference_date = *configuration.reference_date;
    problem.interpolator = configuration.interpolator;
    problem.day_counter = configuration.day_counter;
    return solve_problem(problem);
}

}  // namespace corvane
