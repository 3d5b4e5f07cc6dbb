// The solve of a configured curve: its calibration entries priced by their
// calibration instruments against the curve set of each evaluation.
#include <cmath>
#include <limits>
#include <memory>

#include "quotes/calibration_instrument.hpp"
#include "rates/bootstrapping/bootstrap_context.hpp"
#include "rates/bootstrapping/curve_lookup_memo.hpp"
#include "rates/bootstrapping/multi_curve_bootstrapper.hpp"

namespace corvane {

namespace {

// A working curve as the calibration instruments read it, through the solve's
// memo of its look-ups. When given a reach cell, it also keeps there the latest
// curve time read through it.
class CurveReader final : public CalibrationCurve {
public:
    explicit CurveReader(CurveLookupMemo* memo) : memo_(memo) {}

    void record_reach_in(double* reach) { reach_ = reach; }

    Result<double> discount_factor(Date date) const override {
        note(date);
        return memo_->discount_factor(date);
    }
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        note(start);
        note(end);
        const double df_start = CORVANE_TRY(memo_->discount_factor(start));
        const double df_end = CORVANE_TRY(memo_->discount_factor(end));
        return BootstrappedCurve::forward_rate_from(df_start, df_end, start, end, definition);
    }

private:
    void note(Date date) const {
        if (reach_ != nullptr) *reach_ = std::fmax(*reach_, memo_->time(date));
    }

    CurveLookupMemo* memo_;
    double* reach_ = nullptr;
};

class EntryTargets final : public CalibrationTargets {
public:
    EntryTargets(const std::vector<CalibrationEntry>& entries, const BootstrapContext& context)
        : entries_(entries), context_(context) {}

    std::size_t size() const override { return entries_.size(); }
    const std::string& label(std::size_t k) const override { return entries_[k].quote.identifier(); }
    double value(std::size_t k) const override { return entries_[k].value; }

    Result<std::vector<double>> residuals(const CurveSetView& curves, Date reference_date) const override {
        std::vector<double> values(entries_.size());
        CORVANE_TRY(price(curves, reference_date, SelectivePricing{nullptr, &values, nullptr, nullptr}));
        return values;
    }
    Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves, Date reference_date) const override {
        std::vector<CurveReader> readers;
        const CalibrationCurveSet set = curve_set(curves, reference_date, readers);
        std::vector<double> values;
        values.reserve(entries_.size());
        for (const CalibrationEntry& entry : entries_)
            values.push_back(CORVANE_TRY(entry.instrument.quote_sensitivity(set)));
        return values;
    }
    Result<bool> price_selected(const CurveSetView& curves, Date reference_date,
                                const SelectivePricing& request) const override {
        CORVANE_TRY(price(curves, reference_date, request));
        return true;
    }

private:
    CalibrationCurveSet curve_set(const CurveSetView& curves, Date reference_date,
                                  std::vector<CurveReader>& readers) const {
        readers.reserve(curves.size());
        CalibrationCurveSet set(reference_date, context_.discount_policies.collateral,
                                context_.discount_policies.fixed_income, context_.fx_store, context_.fixing_store);
        for (const auto& [index, curve] : curves) {
            std::unique_ptr<CurveLookupMemo>* memo = memos_.find(index);
            if (memo == nullptr) memo = &memos_.insert_or_assign(index, std::make_unique<CurveLookupMemo>());
            (*memo)->attach(*curve);
            set.insert(index, readers.emplace_back(memo->get()));
        }
        return set;
    }

    // The residuals of the selected entries, in entry order; the first failure stops
    // the evaluation.
    Result<void> price(const CurveSetView& curves, Date reference_date, const SelectivePricing& request) const {
        std::vector<CurveReader> readers;
        const CalibrationCurveSet set = curve_set(curves, reference_date, readers);
        CurveReader* watched = nullptr;
        if (request.reach != nullptr) {
            std::size_t position = 0;
            for (const auto& [index, curve] : curves) {
                if (index == *request.watched) watched = &readers[position];
                ++position;
            }
        }
        for (std::size_t k = 0; k < entries_.size(); ++k) {
            if (request.selected != nullptr && !(*request.selected)[k]) continue;
            if (request.reach != nullptr) {
                (*request.reach)[k] = -std::numeric_limits<double>::infinity();
                if (watched != nullptr) watched->record_reach_in(&(*request.reach)[k]);
            }
            const CalibrationEntry& entry = entries_[k];
            Result<double> r = entry.instrument.residual(set);
            if (!r)
                return CoreError::with_context(std::move(r).error(),
                                               "pricing calibration instrument '" + entry.quote.identifier() + "'");
            (*request.residuals)[k] = *r;
        }
        return {};
    }

    const std::vector<CalibrationEntry>& entries_;
    const BootstrapContext& context_;
    // One memo per curve index, reused by every evaluation of the solve.
    mutable IndexMap<std::unique_ptr<CurveLookupMemo>> memos_;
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
