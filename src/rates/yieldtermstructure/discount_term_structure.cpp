/*
 * Builds and reads a discount curve, and carries derivatives from its nodes back to the quotes
 * behind it. Creation sorts and checks the pillars, turns dates into times and precomputes what
 * the interpolation needs; these cached numbers depend on the node values and must be refreshed
 * when the nodes are replaced. Single reads go from date to time to interpolate_at, while batch
 * reads on log-linear active curves walk the cached segments. Quote sensitivities take one of two
 * routes: link_pillar_sensitivities puts the quotes on the tape, whereas register_nodes followed
 * by append_quote_adjoints applies the Jacobian by hand after the adjoints are known. The linking
 * or registering step has to come before the reads whose derivatives are wanted.
 */
#include "rates/yieldtermstructure/discount_term_structure.hpp"

#include <algorithm>
#include <cmath>
#include <numeric>

#include "ad/composites.hpp"
#include "ad/expression.hpp"
#include "math/interpolation/cubicspline.hpp"
#include "math/interpolation/knot_search.hpp"
#include "rates/yieldtermstructure/compounding_conversion.hpp"
#include "rates/yieldtermstructure/curve_interpolation.hpp"

namespace corvane {

// The checks depend on their order: sorting comes first so that the earliest pillar is at index 0
// and equal dates are neighbours, and the positivity check comes before any logarithm is taken. An
// empty list is a broken precondition and trips the assertion rather than returning an error.
template <class N>
Result<DiscountTermStructure<N>> DiscountTermStructure<N>::create(std::vector<Date> dates,
                                                                  std::vector<N> discount_factors,
                                                                  DayCounter day_counter,
                                                                  Interpolator interpolator,
                                                                  bool enable_extrapolation) {
    if (dates.size() != discount_factors.size())
        return CoreError::invalid_value("Dates and discount_factors need to have the same size");
    CORVANE_ASSERT(!dates.empty(), "a discount curve needs its reference pillar");

    // Sorting indices keeps each factor with its date. Dates given as March, January, February
    // yield the order 1, 2, 0, and since each index occurs once, each factor is moved from once.
    std::vector<std::size_t> order(dates.size());
    std::iota(order.begin(), order.end(), std::size_t{0});
    std::stable_sort(order.begin(), order.end(), [&](std::size_t a, std::size_t b) { return dates[a] < dates[b]; });
    DiscountTermStructure curve;
    curve.dates_.reserve(dates.size());
    curve.discount_factors_.reserve(dates.size());
    for (std::size_t i : order) {
        curve.dates_.push_back(dates[i]);
        curve.discount_factors_.push_back(std::move(discount_factors[i]));
    }

    // A NaN slips through this comparison, but the positivity check below rejects it as not
    // finite.
    if (std::fabs(value_of(curve.discount_factors_[0]) - 1.0) > 1e-12)
        return CoreError::invalid_value("First discount factor needs to be 1.0");
    for (std::size_t i = 1; i < curve.dates_.size(); ++i)
        if (curve.dates_[i] == curve.dates_[i - 1])
            return CoreError::invalid_value("Pillar dates must be distinct: " + curve.dates_[i].to_string() +
                                            " appears more than once");

    curve.reference_date_ = curve.dates_[0];
    curve.times_.reserve(curve.dates_.size());
    for (Date d : curve.dates_) curve.times_.push_back(year_fraction(day_counter, curve.reference_date_, d));
    std::vector<double> values;
    values.reserve(curve.discount_factors_.size());
    for (const N& df : curve.discount_factors_) values.push_back(value_of(df));
    // Runs on plain values, so nothing is recorded. For log-linear curves it also guarantees that
    // the ratios in take_log_linear_segments have a finite numerator and a positive divisor.
    if (!positive_between_pillars(interpolator, curve.times_, values))
        return CoreError::invalid_value("Discount factors must be positive between the pillars of a curve");
    if constexpr (active) curve.constant_knots_.assign(curve.times_.begin(), curve.times_.end());
    curve.day_counter_ = day_counter;
    curve.interpolator_ = interpolator;
    curve.enable_extrapolation_ = enable_extrapolation;
    // Must come last: it reads the interpolator, the times and the factors stored above.
    curve.prepare_interpolation();
    return curve;
}

// Each helper clears its own cache first and fills it only for its own interpolator, so the read
// methods can tell which route applies by testing which cache is non-empty.
template <class N>
void DiscountTermStructure<N>::prepare_interpolation() {
    solve_spline_moments();
    take_log_linear_segments();
}

template <class N>
void DiscountTermStructure<N>::take_log_linear_segments() {
    log_linear_segments_.clear();
    if constexpr (active) {
        // A single node has no segment, so the cache stays empty and reads fall through to the
        // general kernel.
        if (interpolator_ != Interpolator::LogLinear || discount_factors_.size() < 2) return;
        const std::size_t n = discount_factors_.size();
        log_linear_segments_.reserve(n - 1);
        for (std::size_t i = 0; i + 1 < n; ++i) {
            const double value = discount_factors_[i].v();
            log_linear_segments_.push_back(
                {times_[i], times_[i + 1], std::log(discount_factors_[i + 1].v() / value), value});
        }
        // Needed when a read is anchored on the last node and looks back to the one before. It is
        // taken from its own quotient because negating the forward logarithm could differ in the
        // last bits.
        last_log_ratio_back_ = std::log(discount_factors_[n - 2].v() / discount_factors_[n - 1].v());
    }
}

// The moments are solved from values alone, so for active curves they carry no derivatives.
template <class N>
void DiscountTermStructure<N>::solve_spline_moments() {
    spline_moments_.clear();
    if (interpolator_ != Interpolator::CubicSpline) return;
    if constexpr (active) {
        std::vector<double> values;
        values.reserve(discount_factors_.size());
        for (const DualFwd& value : discount_factors_) values.push_back(value.v());
        spline_moments_ = cubic_spline_moments(times_, values);
    } else {
        spline_moments_ = cubic_spline_moments(times_, discount_factors_);
    }
}

// Replaces the exposed quotes. Whichever of values and labels is set second is checked against the
// first, so the two lists agree in length in either order. The curve is consumed even when an
// error is returned, as the call is on an rvalue.
template <class N>
Result<DiscountTermStructure<N>> DiscountTermStructure<N>::with_pillar_values(std::vector<DualFwd> values) &&
    requires active
{
    if (pillar_labels_ && pillar_labels_->size() != values.size())
        return CoreError::invalid_value("Pillar values need to have the same size as pillar labels");
    if (values.empty()) return CoreError::invalid_value("Pillar values cannot be empty");
    pillar_values_ = std::move(values);
    return std::move(*this);
}

template <class N>
Result<DiscountTermStructure<N>> DiscountTermStructure<N>::with_pillar_labels(std::vector<std::string> labels) &&
    requires active
{
    // Without exposed values the labels name the nodes themselves. For a curve of 5 nodes
    // calibrated to 4 quotes the values must therefore be set first: 4 labels set before them
    // would be compared with 5 and refused.
    const std::size_t expected = pillar_values_ ? pillar_values_->size() : discount_factors_.size();
    if (labels.size() != expected)
        return CoreError::invalid_value("Pillar labels need to have the same size as the exposed pillar values");
    pillar_labels_ = std::make_shared<const std::vector<std::string>>(std::move(labels));
    return std::move(*this);
}

// Row k holds the derivatives of node k + 1 to the pillar values, as the reference node does not
// move. The caller must give one row per node after the first and one column per pillar value,
// because link_pillar_sensitivities indexes by those sizes.
template <class N>
DiscountTermStructure<N> DiscountTermStructure<N>::with_pillar_jacobian(std::vector<std::vector<double>> rows) &&
    requires active
{
    pillar_jacobian_ = std::move(rows);
    return std::move(*this);
}

// Chooses the route for a time after the reference: the flat forward beyond the last pillar, then
// the solved spline, then the cached log-linear segments, and the general kernel for the rest.
template <class N>
Result<N> DiscountTermStructure<N>::interpolate_at(double t) const {
    // Tested before the caches so that a spline or log-linear curve also continues with its last
    // forward rate.
    if (beyond_last_pillar(t, times_.size(), times_.back(), enable_extrapolation_)) {
        if constexpr (active) return extend_last_forward(DualFwd(t), constant_knots_, discount_factors_);
        else return extend_last_forward(t, times_, discount_factors_);
    }
    if (!spline_moments_.empty()) {
        if constexpr (active) {
            return cubic_spline_interpolate_solved(DualFwd(t), constant_knots_, discount_factors_, spline_moments_,
                                                   enable_extrapolation_);
        } else {
            return cubic_spline_interpolate_solved(t, times_, discount_factors_, spline_moments_,
                                                   enable_extrapolation_);
        }
    }
    if constexpr (active) {
        if (!log_linear_segments_.empty()) {
            using namespace interpolation_detail;
            const Located located = locate(t, std::span<const double>(times_), enable_extrapolation_, true);
            if (located.error != nullptr) return CoreError::interpolation(located.error);
            const Segment s = located.segment;
            // The fraction of the way from anchor to other, valid in both directions. With the
            // anchor at 2, the other node at 1 and t = 1.75 it is -0.25 / -1 = 0.25.
            const double w = (t - times_[s.anchor]) / (times_[s.other] - times_[s.anchor]);
            // The ratio must run from anchor to other. The reversed form is kept for the last
            // segment only.
            const double log_ratio = s.anchor < s.other ? log_linear_segments_[s.a].log_ratio : last_log_ratio_back_;
            return record_log_linear_from_log_ratio(discount_factors_[s.anchor], discount_factors_[s.other], w,
                                                    log_ratio);
        }
        // The query time and the pillar times enter as constants. Leaves made for them
        // would live only inside this call, so no operation could ever read their
        // adjoints: recording them would cost a node per pillar on every look-up and
        // change no value and no sensitivity to the discount factors.
        return interpolate(interpolator_, DualFwd(t), constant_knots_, discount_factors_, enable_extrapolation_);
    } else {
        return interpolate(interpolator_, t, times_, discount_factors_, enable_extrapolation_);
    }
}

template <class N>
Result<N> DiscountTermStructure<N>::discount_factor(Date date) const {
    if (date < reference_date_) return CoreError::invalid_value("Date needs to be greater than reference date");
    // The reference date gives a constant 1 with no link to the first node, whose stored value may
    // be off by up to 1e-12.
    if (date == reference_date_) return N(1.0);
    return interpolate_at(year_fraction(day_counter_, reference_date_, date));
}

namespace {

// The log-linear walk shared by the two forms of discount_factors_at, over dates in
// any order and cheapest when they mostly ascend: `walked(i, anchor, segment, w)`
// for each date inside the pillars, which stands on the segment from node anchor to
// node anchor + 1; `alone(i)` for any other. `time_of` gives a date's year fraction
// from the reference date. The per-date callables come by value so that what they
// hold stays in registers across the loop.
template <class Segment, class TimeOf, class Walked, class Alone>
Result<void> walk_log_linear(std::span<const Date> dates, Date reference_date, TimeOf time_of,
                             std::span<const Segment> segments, Walked walked, Alone&& alone) {
    // The caller must pass at least one segment, since the first and last are read before the
    // loop.
    const Segment* const begin = segments.data();
    const double first = segments.front().start;
    const double last = segments.back().end;
    const Segment* s = begin;
    for (std::size_t i = 0; i < dates.size(); ++i) {
        const Date date = dates[i];
        const double t = time_of(date);
        // Dates on or before the reference, or outside the pillar times, go to the single read,
        // which settles errors, the constant 1 and extrapolation. Written as a negation so that a
        // time that is not a number goes there too.
        if (!(date > reference_date && t >= first && t <= last)) [[unlikely]] {
            // The first failure ends the walk, leaving later entries unwritten.
            CORVANE_TRY(alone(i));
            continue;
        }
        // The segment with t in (start, end] (the first one for t on its start), the
        // one a date read on its own stands on. A date above the previous one resumes
        // from its segment; any other starts from the first.
        if (t <= s->start) s = begin;
        while (s->end < t) ++s;
        walked(i, std::size_t(s - begin), *s, (t - s->start) / (s->end - s->start));
    }
    return {};
}

// The walk with the day counter's case settled once for all dates.
template <class Segment, class Walked, class Alone>
Result<void> walk_log_linear(std::span<const Date> dates, Date reference_date, DayCounter day_counter,
                             std::span<const Segment> segments, Walked walked, Alone&& alone) {
    return with_year_fractions_from(day_counter, reference_date, [&](auto time_of) {
        return walk_log_linear(dates, reference_date, time_of, segments, walked, alone);
    });
}

}  // namespace

// Only active log-linear curves with two or more nodes take the walk; plain curves and other
// interpolators use the loop at the end. The span out must be at least as long as dates.
template <class N>
Result<void> DiscountTermStructure<N>::discount_factors_at(std::span<const Date> dates, std::span<N> out) const {
    if constexpr (active) {
        // Log-linear reads inside the pillars: the segment search of interpolate_at
        // resumed from the previous date's segment instead of started afresh. Any
        // other date is read on its own.
        if (!log_linear_segments_.empty()) {
            const std::span<const LogLinearSegment> segments(log_linear_segments_);
            DualFwd* const values = out.data();
            const auto alone = [&](std::size_t i) -> Result<void> {
                out[i] = CORVANE_TRY(discount_factor(dates[i]));
                return {};
            };
            // A read over linked anchors is recorded; over constant ones it is the
            // product alone, as the recorded read computes its value.
            return walk_log_linear(
                dates, reference_date_, day_counter_, segments,
                [factors = discount_factors_.data(), values](std::size_t i, std::size_t anchor,
                                                             const LogLinearSegment& segment, double w) {
                    const DualFwd& from = factors[anchor];
                    const DualFwd& to = factors[anchor + 1];
                    // One linked end is enough to need recording, since the value depends on both
                    // nodes.
                    if (from.has_node() || to.has_node()) {
                        values[i] = record_log_linear_from_log_ratio(from, to, w, segment.log_ratio);
                        return;
                    }
                    // The anchor value read after the call, so it is not kept across it.
                    const double growth = std::exp(w * segment.log_ratio);
                    values[i] = DualFwd(segment.value * growth);
                },
                alone);
        }
    }
    for (std::size_t i = 0; i < dates.size(); ++i) out[i] = CORVANE_TRY(discount_factor(dates[i]));
    return {};
}

// Writes value and partials for walked dates so the caller can apply the chain rule without tape
// nodes. Both weights and out must be at least as long as dates.
template <class N>
Result<void> DiscountTermStructure<N>::discount_factors_at(std::span<const Date> dates, std::span<N> out,
                                                           std::span<PillarWeights> weights) const
    requires active
{
    const auto alone = [&](std::size_t i) -> Result<void> {
        out[i] = CORVANE_TRY(discount_factor(dates[i]));
        // Resets the entry so that a reused buffer keeps no earlier weights; walked stays false,
        // telling the caller that out holds the recorded read.
        weights[i] = PillarWeights{};
        return {};
    };
    if (log_linear_segments_.empty()) {
        for (std::size_t i = 0; i < dates.size(); ++i) CORVANE_TRY(alone(i));
        return {};
    }
    return walk_log_linear(
        dates, reference_date_, day_counter_, std::span<const LogLinearSegment>(log_linear_segments_),
        [factors = discount_factors_.data(), values = out.data(), weighed = weights.data()](
            std::size_t i, std::size_t anchor, const LogLinearSegment& segment, double w) {
            // The partials of record_log_linear_from_log_ratio.
            const double growth = std::exp(w * segment.log_ratio);
            const double value = segment.value * growth;
            values[i] = DualFwd(value);
            // The value is a^(1-w) * b^w, so its partials are (1-w) * growth to a and w * value /
            // b to b. With a = 0.98, b = 0.96 and w = 0.5, growth is about 0.9897, the value about
            // 0.9699, and the partials about 0.4949 and 0.5052.
            weighed[i] = PillarWeights{anchor, anchor + 1, growth * (1.0 - w), value * w / factors[anchor + 1].v(),
                                       true};
        },
        alone);
}

template <class N>
Result<N> DiscountTermStructure<N>::discount_factor_from_time(double t) const {
    if (t < 0.0) return CoreError::invalid_value("Time must be non-negative");
    if (t == 0.0) return N(1.0);
    return interpolate_at(t);
}

template <class N>
Result<N> DiscountTermStructure<N>::forward_rate(Date start, Date end, const RateDefinition& definition) const {
    const N df1 = CORVANE_TRY(discount_factor(start));
    const N df2 = CORVANE_TRY(discount_factor(end));
    return forward_rate_between(df1, df2, start, end, definition);
}

// The simple rate that takes one factor to the other over t2 - t1. Factors 0.98 at 1 and 0.97 at
// 1.5 give (0.98 / 0.97 - 1) / 0.5, about 0.0206.
template <class N>
Result<N> DiscountTermStructure<N>::forward_rate_from_time(double t1, double t2) const {
    double second = t2;
    double divisor = t2 - t1;
    // Nearly equal times would divide a rounding-sized difference by almost zero, so the rate is
    // read over a width of 1e-6 starting at t1. The divisor changes together with the second time.
    if (std::fabs(t2 - t1) < 1e-10) {
        second = t1 + 1e-6;
        divisor = 1e-6;
    }
    const N df1 = CORVANE_TRY(discount_factor_from_time(t1));
    const N df2 = CORVANE_TRY(discount_factor_from_time(second));
    if constexpr (active) {
        return record_ratio_shift_div_expr(df1, df2, 1.0, divisor);
    } else {
        return (df1 / df2 - 1.0) / divisor;
    }
}

template <class N>
std::vector<std::pair<Date, N>> DiscountTermStructure<N>::pillars() const {
    std::vector<std::pair<Date, N>> result;
    result.reserve(dates_.size());
    for (std::size_t i = 0; i < dates_.size(); ++i) result.emplace_back(dates_[i], discount_factors_[i]);
    return result;
}

// The pointers lead into this curve's own vectors, so they must not outlive it or a replacement of
// its values. Without labels the answer is absent, not an empty list.
template <class N>
std::optional<std::vector<std::pair<std::string, const DualFwd*>>> DiscountTermStructure<N>::labelled_pillars()
    const {
    if (!pillar_labels_) return std::nullopt;
    std::vector<std::pair<std::string, const DualFwd*>> result;
    if constexpr (active) {
        const std::vector<DualFwd>& values = pillar_values_ ? *pillar_values_ : discount_factors_;
        const std::size_t count = std::min(pillar_labels_->size(), values.size());
        for (std::size_t i = 0; i < count; ++i) result.emplace_back((*pillar_labels_)[i], &values[i]);
    }
    return result;
}

// Without exposed values the nodes are the variables. With values but no Jacobian only the values
// are registered and the nodes stay as they are. With both, the nodes are rebuilt as functions of
// the quotes.
template <class N>
void DiscountTermStructure<N>::link_pillar_sensitivities() {
    if constexpr (active) {
        if (!pillar_values_) {
            for (DualFwd& df : discount_factors_) df.register_as_variable();
            return;
        }
        for (DualFwd& value : *pillar_values_) value.register_as_variable();
        if (!pillar_jacobian_) return;
        const std::vector<std::vector<double>>& jacobian = *pillar_jacobian_;
        const std::vector<DualFwd>& values = *pillar_values_;
        std::vector<DualFwd> nodes;
        nodes.reserve(jacobian.size() + 1);
        nodes.push_back(DualFwd::variable(1.0));
        for (std::size_t k = 0; k < jacobian.size(); ++k) {
            // Starts from the bare number, dropping any earlier derivative link of the node.
            DualFwd node = DualFwd::variable(discount_factors_[k + 1].v());
            for (std::size_t j = 0; j < values.size(); ++j) {
                const double weight = jacobian[k][j];
                if (std::fabs(weight) <= 1e-16) continue;
                // The shift p - v(p) is worth 0 and carries p's derivatives.
                const DualFwd shift = values[j] - values[j].v();
                // Leaves the node's value alone and adds a derivative. A node of 0.95 with weight
                // -0.9 stays 0.95 and gains a sensitivity of -0.9 to quote j.
                node = record_add_scaled(node, weight, shift);
            }
            nodes.push_back(node);
        }
        // Swapped in only after the loop, which still reads the old nodes. The caches are then
        // rebuilt from the new ones.
        discount_factors_ = std::move(nodes);
        prepare_interpolation();
    }
}

// With both values and Jacobian present, only the nodes become variables, which spares the tape
// the node-by-quote links; append_quote_adjoints supplies that step afterwards. Otherwise it links
// as usual.
template <class N>
void DiscountTermStructure<N>::register_nodes() {
    if constexpr (active) {
        if (!pillar_values_ || !pillar_jacobian_) {
            link_pillar_sensitivities();
            return;
        }
        for (DualFwd& node : discount_factors_) node.register_as_variable();
    }
}

// Adds one entry per quote to the end of values and returns the matching labels in the same order.
// It relies on the adjoints of the nodes having been computed already.
template <class N>
std::shared_ptr<const std::vector<std::string>> DiscountTermStructure<N>::append_quote_adjoints(
    std::vector<double>& values) const {
    if constexpr (active) {
        if (!pillar_labels_ || !pillar_values_ || !pillar_jacobian_) {
            return ExposedYieldTermStructure::append_quote_adjoints(values);
        }
        // d result / d quote j = sum over nodes k of d result / d node k x d node k / d quote j,
        // node k + 1 standing on Jacobian row k (the reference node is 1 by definition).
        const std::vector<std::vector<double>>& jacobian = *pillar_jacobian_;
        const std::size_t count = std::min(pillar_labels_->size(), pillar_values_->size());
        const std::size_t first = values.size();
        // Entries already in values are kept; the new ones start at zero because several nodes add
        // to each.
        values.resize(first + count, 0.0);
        for (std::size_t k = 0; k < jacobian.size() && k + 1 < discount_factors_.size(); ++k) {
            const DualFwd& node = discount_factors_[k + 1];
            if (!node.has_node()) continue;
            const Result<double> adjoint = node.adjoint();
            // A node whose adjoint cannot be read, or is zero, adds nothing.
            if (!adjoint.ok() || *adjoint == 0.0) continue;
            const std::vector<double>& row = jacobian[k];
            for (std::size_t j = 0; j < count && j < row.size(); ++j) {
                // The weights the tape link leaves out are left out here too.
                if (std::fabs(row[j]) <= 1e-16) continue;
                // Node adjoints 100 and 50 with weights -0.9 and -0.4 to the same quote add up to
                // -90 - 20 = -110.
                values[first + j] += row[j] * *adjoint;
            }
        }
        // The shared list is handed out without a copy when it fits; otherwise a shortened copy
        // keeps labels and appended entries equal in number.
        if (count == pillar_labels_->size()) return pillar_labels_;
        return std::make_shared<const std::vector<std::string>>(pillar_labels_->begin(),
                                                                pillar_labels_->begin() + std::ptrdiff_t(count));
    } else {
        (void)values;
        return std::make_shared<const std::vector<std::string>>();
    }
}

// The member templates are defined in this source file, so these two instantiations are the ones
// other sources link against.
template class DiscountTermStructure<double>;
template class DiscountTermStructure<DualFwd>;

}  // namespace corvane
