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
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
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
    // One residual per entry, in entry order, priced on `curves`; `reference_date`
    // is that of the curve being solved.
    virtual Result<std::vector<double>> residuals(const CurveSetView& curves, Date reference_date) const = 0;
    // d residual / d own quote, per entry.
    virtual Result<std::vector<double>> quote_sensitivities(const CurveSetView& curves,
                                                            Date reference_date) const = 0;

    // Prices only the entries k with request.selected[k] (all when it is null) into
    // (*request.residuals)[k], leaving the other values as they are, with the same
    // errors as `residuals`. When request.reach is given, (*request.reach)[k] becomes
    // the latest curve time at which entry k read the curve held under
    // *request.watched (minus infinity when it never read it).
    //
    // Parts of entries may be reused between evaluations: with `Record`, the targets
    // remember what they priced together with the times at which it read the watched
    // curve; with `Replay`, a remembered part that read the watched curve only at
    // times outside (changed_after, changed_until] takes its remembered value. The
    // caller promises that a replayed evaluation differs from the recorded one only
    // in look-ups on the watched curve at such times.
    //
    // Returns false, having done nothing, when the targets cannot price entries one
    // by one (the default); the finite-difference Jacobian then prices every entry at
    // every point.
    struct SelectivePricing {
        enum class Reuse : std::uint8_t { None, Record, Replay };

        const std::vector<char>* selected = nullptr;
        std::vector<double>* residuals = nullptr;  // size(), filled or kept
        const MarketIndex* watched = nullptr;
        std::vector<double>* reach = nullptr;  // size(), or null
        Reuse reuse = Reuse::None;
        double changed_after = 0.0;
        double changed_until = 0.0;
    };
    virtual Result<bool> price_selected(const CurveSetView& curves, Date reference_date,
                                        const SelectivePricing& request) const {
        (void)curves, (void)reference_date, (void)request;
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
