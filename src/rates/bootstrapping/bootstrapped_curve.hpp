// The records the discount bootstrap passes between its driver, its Newton solve,
// its residual evaluation and its quote-Jacobian phase:
// - BootstrapContext: what the environment build hands to the driver;
// - BootstrappedCurve: one curve as the solver builds it, and the curve the
//   calibration-instrument pricers read while curves are solved (plain numbers);
// - CurveCalibrationProblem: the working record of one curve solve.
#pragma once

#include <optional>
#include <string>
#include <vector>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "indices/market_index.hpp"
#include "quotes/calibration_instrument.hpp"
#include "time/rate_definition.hpp"
#include "math/interpolation/interpolator.hpp"
#include "rates/bootstrapping/curve_configuration.hpp"
#include "rates/bootstrapping/discount_policies.hpp"
#include "rates/bootstrapping/index_map.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

class FxStore;
class FixingStore;

struct BootstrapContext {
    std::vector<CurveConfiguration> curve_configurations;
    BootstrapDiscountPolicies discount_policies;
    const FxStore* fx_store = nullptr;
    const FixingStore* fixing_store = nullptr;  // optional
};

// Fields are public: the record is filled by the solver and read by the driver;
// the calibration-instrument pricers read it through CalibrationCurve.
struct BootstrappedCurve final : CalibrationCurve {
    std::vector<double> pillar_times;      // 0.0, then the year fraction of each pillar
    std::vector<double> discount_factors;  // one per node, the first 1.0
    std::optional<std::vector<DualFwd>> pillar_values;  // own quotes, then those of dependencies
    std::optional<std::vector<std::string>> pillar_labels;
    std::optional<std::vector<DualFwd>> output_discount_factors;  // nodes linked to pillar_values
    std::optional<std::vector<std::vector<double>>> jacobian;     // d node(k+1) / d pillar value j
    MarketIndex market_index;
    Date reference_date;
    Interpolator interpolator = Interpolator::LogLinear;
    DayCounter day_counter = DayCounter::Actual360;

    // Interpolated plain discount factor, extrapolation always enabled.
    Result<double> discount_factor(Date date) const override;
    // Rate implied by DF(start) / DF(end) over the definition's own year fraction.
    Result<double> forward_rate(Date start, Date end, const RateDefinition& definition) const override;

    // The optional lists, or InvalidValue "Pillar values not set" /
    // "Output discount factors not set" when absent.
    Result<std::vector<DualFwd>> require_pillar_values() const;
    Result<std::vector<DualFwd>> require_output_discount_factors() const;
    // The labels; else one empty text per pillar value; else nothing.
    std::vector<std::string> pillar_labels_or_blank() const;
    BootstrappedCurve with_pillar_labels(std::vector<std::string> labels) &&;
    BootstrappedCurve with_jacobian(std::vector<std::vector<double>> rows) &&;
};

struct CurveCalibrationProblem {
    std::vector<double> pillar_times;
    MarketIndex market_index;
    const std::vector<CalibrationEntry>* entries = nullptr;
    const IndexMap<BootstrappedCurve>* built_curves = nullptr;
    const BootstrapDiscountPolicies* discount_policies = nullptr;
    const FxStore* fx_store = nullptr;
    const FixingStore* fixing_store = nullptr;  // optional
    Date reference_date;
    Interpolator interpolator = Interpolator::LogLinear;
    DayCounter day_counter = DayCounter::Actual360;
};

}  // namespace corvane
