// The working records of the discount bootstrap:
// - BootstrappedCurve: one curve as the solver builds it; its plain discount
//   factor and forward rate are what the calibration instruments read while
//   curves are solved;
// - CalibrationTargets: what the solver asks of the calibration entries of the
//   curve being solved (their quotes, residuals and quote sensitivities against a
//   set of curves);
// - CurveCalibrationProblem: the working record of one curve solve.
#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "ad/partials_tape.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
#include "math/interpolation/interpolator.hpp"
#include "rates/bootstrapping/index_map.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"
#include "time/rate_definition.hpp"

namespace corvane {

// Fields are public: the record is filled by the solver and read by the driver.
struct BootstrappedCurve {
    std::vector<double> pillar_times;      // 0.0, then the year fraction of each pillar
    std::vector<double> discount_factors;  // one per node, the first 1.0
    std::optional<std::vector<DualFwd>> pillar_values;  // own quotes, then those of dependencies
    std::optional<std::vector<std::string>> pillar_labels;
    std::optional<std::vector<DualFwd>> output_discount_factors;  // nodes linked to pillar_values
    std::optional<std::vector<std::vector<double>>> jacobian;     // d node(k+1) / d pillar value j
    MarketIndex market_index = MarketIndex::other("");
    Date reference_date;
    Interpolator interpolator = Interpolator::LogLinear;
    DayCounter day_counter = DayCounter::Actual360;

    // Interpolated plain discount factor, extrapolation always enabled (the last
    // segment's forward rate beyond the last pillar).
    Result<double> discount_factor(Date date) const;
    // Rate implied by DF(start) / DF(end) over the definition's own year fraction.
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const;
    // The same rate from the two discount factors already looked up.
    static Result<double> forward_rate_from(double df_start, double df_end, Date start, Date end,
                                            const RateDefinition& definition);
    static Result<Traced> forward_rate_from(const Traced& df_start, const Traced& df_end, Date start, Date end,
                                            const RateDefinition& definition);

    // The optional lists, or InvalidValue "Pillar values not set" /
    // "Output discount factors not set" when absent.
    Result<std::vector<DualFwd>> require_pillar_values() const;
    Result<std::vector<DualFwd>> require_output_discount_factors() const;
    // The labels; else one empty text per pillar value; else nothing.
    std::vector<std::string> pillar_labels_or_blank() const;
    BootstrappedCurve with_pillar_labels(std::vector<std::string> labels) &&;
    BootstrappedCurve with_jacobian(std::vector<std::vector<double>> rows) &&;
};

// The curves one residual evaluation sees, by market index: the curves solved
// before (one of them possibly replaced by a bumped copy), then the trial curve.
// Borrowed.
using CurveSetView = IndexMap<const BootstrappedCurve*>;

class CalibrationTargets {
public:
    virtual ~CalibrationTargets() = default;

    virtual std::size_t size() const = 0;
    // The quote identifier and quoted value of entry k.
    virtual const std::string& label(std::size_t k) const = 0;
    virtual double value(std::size_t k) const = 0;
    // How quote k is read, when its value looks off by a power of ten (a rate in
    // percent, FX points in pips); empty otherwise, and by default.
    virtual std::string unit_hint(std::size_t k) const {
        (void)k;
        return {};
    }
    // The size of the amounts whose difference residual k is (an FX forward's
    // outright is of the size of its spot): a residual within rounding of zero at
    // that size is zero. 1 by default.
    virtual double residual_scale(std::size_t k) const {
        (void)k;
        return 1.0;
    }
    // One residual per entry, in entry order, priced on `curves`; `reference_date`
    // is that of the curve being solved.
    virtual Result<std::vector<double>> residuals(const CurveSetView& curves, Date reference_date) const = 0;
    // d residual / d own quote, per entry.
    virtual Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves,
                                                            Date reference_date) const = 0;

    // A curve whose nodes 1 .. m are differentiated, at Jacobian columns
    // first_column .. first_column + m - 1.
    struct TracedCurve {
        MarketIndex index;
        std::size_t first_column;
    };
    // The FX spots the residuals may read, as inputs: the stored pairs' labels
    // ("BASE/QUOTE") and rates. None by default.
    struct FxInput {
        std::string label;
        double rate;
    };
    virtual std::vector<FxInput> fx_inputs() const { return {}; }

    // The residuals on `curves` (as `residuals`, the same values and errors) and,
    // in one pass, row k of `jacobian` (size() rows of `columns` entries): the
    // derivatives of residual k in the nodes of the `traced` curves and, when
    // fx_first_column is not npos, in the fx_inputs() at the columns from it on.
    // Returns false, having done nothing, when the targets cannot differentiate
    // their residuals (the default): the solver then takes finite differences.
    static constexpr std::size_t npos = static_cast<std::size_t>(-1);
    virtual Result<bool> residuals_and_jacobian(const CurveSetView& curves, Date reference_date,
                                                std::span<const TracedCurve> traced, std::size_t fx_first_column,
                                                std::size_t columns, std::vector<double>& residuals,
                                                std::vector<std::vector<double>>& jacobian) const {
        (void)curves, (void)reference_date, (void)traced, (void)fx_first_column, (void)columns, (void)residuals,
            (void)jacobian;
        return false;
    }
};

struct CurveCalibrationProblem {
    std::vector<double> pillar_times;  // n + 1 entries, 0.0 first
    MarketIndex market_index = MarketIndex::other("");
    const CalibrationTargets* targets = nullptr;                 // borrowed
    const IndexMap<BootstrappedCurve>* built_curves = nullptr;   // borrowed
    Date reference_date;
    Interpolator interpolator = Interpolator::LogLinear;
    DayCounter day_counter = DayCounter::Actual360;
};

}  // namespace corvane
