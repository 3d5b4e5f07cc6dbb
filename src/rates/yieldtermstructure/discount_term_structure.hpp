// DiscountTermStructure: dated discount factors with a day counter and an
// interpolation scheme applied to the discount factors themselves. N = double for
// curves built from resolved market data; N = DualFwd for the curves the
// bootstrappers produce, which also carry the quotes they were calibrated to (the
// exposed pillars) and the Jacobian of their nodes with respect to those quotes.
#pragma once

#include <memory>
#include <optional>
#include <span>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "math/interpolation/interpolator.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

template <class N>
using DiscountTermStructureBase =
    std::conditional_t<std::is_same_v<N, DualFwd>, ExposedYieldTermStructure, YieldTermStructure<double>>;

template <class N>
class DiscountTermStructure final : public DiscountTermStructureBase<N> {
    static constexpr bool active = std::is_same_v<N, DualFwd>;

public:
    // Sorts the pillars by date (stable). Fails when the lists differ in length,
    // when the earliest factor is not within 1e-12 of 1, and when two pillars share
    // a date (a zero-width segment has no defined discount factor).
    static Result<DiscountTermStructure> create(std::vector<Date> dates, std::vector<N> discount_factors,
                                                DayCounter day_counter, Interpolator interpolator,
                                                bool enable_extrapolation);

    // Setters of the active form; each takes the curve by value and returns it.
    Result<DiscountTermStructure> with_pillar_values(std::vector<DualFwd> values) &&
        requires active;
    Result<DiscountTermStructure> with_pillar_labels(std::vector<std::string> labels) &&
        requires active;
    DiscountTermStructure with_pillar_jacobian(std::vector<std::vector<double>> rows) &&
        requires active;

    const std::vector<Date>& dates() const { return dates_; }
    const std::vector<double>& times() const { return times_; }
    const std::vector<N>& discount_factors() const { return discount_factors_; }
    const std::optional<std::vector<DualFwd>>& pillar_values() const { return pillar_values_; }
    const std::optional<std::vector<std::vector<double>>>& pillar_jacobian() const { return pillar_jacobian_; }
    Interpolator interpolator() const { return interpolator_; }
    bool enable_extrapolation() const { return enable_extrapolation_; }

    // YieldTermStructure<N>.
    Date reference_date() const override { return reference_date_; }
    Result<N> discount_factor(Date date) const override;
    Result<N> forward_rate(Date start, Date end, const RateDefinition& definition) const override;
    std::vector<std::pair<Date, N>> pillars() const override;
    DayCounter day_counter() const override { return day_counter_; }
    Result<N> discount_factor_from_time(double t) const override;
    Result<N> forward_rate_from_time(double t1, double t2) const override;
    // The discount factors at `dates` into `out` (as long as `dates`): the numbers
    // discount_factor gives date by date, found in one walk over the pillars. Any
    // order reads right; mostly ascending dates read cheapest.
    Result<void> discount_factors_at(std::span<const Date> dates, std::span<N> out) const;
    // The read of one date as the pillar pair it stands on and its partials to
    // them; `walked` false for a date read on its own.
    struct PillarWeights {
        std::size_t anchor = 0;
        std::size_t other = 0;
        double to_anchor = 0.0;
        double to_other = 0.0;
        bool walked = false;
    };
    // The same reads, for a caller that carries the derivatives to the pillars
    // itself: a date the walk covers gives its plain value and its weights (no tape
    // node); any other is read on its own, recorded as usual.
    Result<void> discount_factors_at(std::span<const Date> dates, std::span<N> out,
                                     std::span<PillarWeights> weights) const
        requires active;

    // ExposedPillars (overrides on the active form; the plain form never has labels
    // or exposed values, so there they answer "absent" and link nothing).
    std::optional<std::vector<std::pair<std::string, const DualFwd*>>> labelled_pillars() const;
    std::optional<std::vector<std::string>> pillar_labels() const {
        if (!pillar_labels_) return std::nullopt;
        return *pillar_labels_;
    }
    void link_pillar_sensitivities();
    // ExposedYieldTermStructure (active form).
    void register_nodes();
    std::shared_ptr<const std::vector<std::string>> append_quote_adjoints(std::vector<double>& values) const;

private:
    DiscountTermStructure() = default;
    Result<N> interpolate_at(double t) const;
    // Whatever the interpolation keeps from the node values (spline second
    // derivatives, log ratios), worked out again whenever the values change.
    void prepare_interpolation();
    void solve_spline_moments();
    void take_log_linear_segments();

    std::vector<Date> dates_;
    std::vector<double> times_;
    // The pillar times as constants (active form only): the knots of every read
    // made while the tape is not recording, built once instead of per read.
    std::vector<DualFwd> constant_knots_;
    std::vector<N> discount_factors_;
    // Cubic-spline curves: the spline's second derivatives, solved once from the
    // pillar times and discount factors (again whenever the factors are replaced).
    // Plain reads, and active reads while the tape is not recording, evaluate from
    // them with the bits of a full solve; recording reads solve afresh.
    std::vector<double> spline_moments_;
    // Log-linear active curves: per segment between neighbouring nodes its two
    // times, ln(y[i+1] / y[i]) and y[i], so a read takes one exp and no log and a
    // walk over many dates finds a segment's numbers side by side; ln(y[n-2] /
    // y[n-1]) for reads beyond the last node.
    struct LogLinearSegment {
        double start;      // t[i]
        double end;        // t[i + 1]
        double log_ratio;  // ln(y[i + 1] / y[i])
        double value;      // y[i]
    };
    std::vector<LogLinearSegment> log_linear_segments_;
    double last_log_ratio_back_ = 0.0;
    // Shared by every copy of the curve: the sensitivities of each valuation on it
    // hand out the same list.
    std::shared_ptr<const std::vector<std::string>> pillar_labels_;
    std::optional<std::vector<DualFwd>> pillar_values_;
    std::optional<std::vector<std::vector<double>>> pillar_jacobian_;
    Date reference_date_;
    bool enable_extrapolation_ = false;
    Interpolator interpolator_ = Interpolator::LogLinear;
    DayCounter day_counter_ = DayCounter::Actual360;
};

extern template class DiscountTermStructure<double>;
extern template class DiscountTermStructure<DualFwd>;

}  // namespace corvane
