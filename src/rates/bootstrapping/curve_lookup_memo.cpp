/*
 * Serves discount factors from a table of slots, one per date met, so that a repeated look-up on a
 * linear or log-linear curve skips the day count and the segment search. A date's day offset is
 * hashed to find its slot, add_slot fills in the time and segment once, and compute runs the
 * kernel when the stored value cannot be reused. The traced look-up takes its value by the same
 * path and adds partials. Slots hold times and positions that belong to the attached knots, so
 * attach must come before a look-up.
 */
#include "rates/bootstrapping/curve_lookup_memo.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "ad/partials_tape.hpp"
#include "math/interpolation/knot_search.hpp"
#include "math/interpolation/linear.hpp"
#include "math/interpolation/loglinear.hpp"
#include "rates/yieldtermstructure/curve_interpolation.hpp"

namespace corvane {

// The call counter rises even when the table is kept: equal knots do not mean equal node values,
// and a tape node recorded for the previous attachment must not be shared with this one.
void CurveLookupMemo::attach(const BootstrappedCurve& curve) {
    curve_ = &curve;
    ++attachment_;
    usable_ = local_ && curve.discount_factors.size() == knots_.size();
    const bool same = knots_.size() == curve.pillar_times.size() &&
                      std::equal(knots_.begin(), knots_.end(), curve.pillar_times.begin(),
                                 &CurveLookupMemo::same_bits) &&
                      reference_date_ == curve.reference_date && day_counter_ == curve.day_counter &&
                      interpolator_ == curve.interpolator;
    if (same) return;
    knots_ = curve.pillar_times;
    reference_date_ = curve.reference_date;
    day_counter_ = curve.day_counter;
    interpolator_ = curve.interpolator;
    local_ = interpolator_ == Interpolator::Linear || interpolator_ == Interpolator::LogLinear;
    // Worked out again because the first result rested on the old knots and interpolator.
    usable_ = local_ && curve.discount_factors.size() == knots_.size();
    // Bucket positions index slots_, so both are emptied together.
    slots_.clear();
    std::fill(buckets_.begin(), buckets_.end(), Bucket{});
}

// Needs a day not yet in the table and at least one empty bucket, or the probe would not end. The
// mask acts as a remainder only because the table size is a power of two.
void CurveLookupMemo::place(std::int64_t day, std::uint32_t position) {
    const std::size_t mask = buckets_.size() - 1;
    std::size_t i = hash(day) & mask;
    while (buckets_[i].position != 0) i = (i + 1) & mask;
    buckets_[i] = Bucket{day, position};
}

// With 64 buckets the 32nd slot still fits (2 * 32 = 64) and the 33rd doubles the table to 128.
// The returned reference points into slots_, so adding another date may invalidate it.
CurveLookupMemo::Slot& CurveLookupMemo::add_slot(Date date, std::int64_t day) {
    if (2 * (slots_.size() + 1) > buckets_.size()) {
        // Twice the room, every slot placed again.
        buckets_.assign(std::max<std::size_t>(64, 2 * buckets_.size()), Bucket{});
        for (std::size_t k = 0; k < slots_.size(); ++k)
            place(Date::days_between(slots_[k].date, reference_date_), std::uint32_t(k + 1));
    }
    Slot fresh;
    fresh.t = year_fraction(day_counter_, reference_date_, date);
    if (local_ && !knots_.empty()) {
        const auto located =
            interpolation_detail::locate(fresh.t, std::span<const double>(knots_), true, true);
        if (!located.single_knot) {
            fresh.a = std::uint32_t(located.segment.a);
            fresh.b = std::uint32_t(located.segment.b);
            fresh.anchor = std::uint32_t(located.segment.anchor);
        }
    }
    fresh.date = date;
    slots_.push_back(fresh);
    place(day, std::uint32_t(slots_.size()));
    return slots_.back();
}

Result<double> CurveLookupMemo::compute(Date date, Slot& s) {
    const std::vector<double>& ys = curve_->discount_factors;
    // Splines, and curves whose factor count differs from the knot count, go straight to the curve
    // and leave nothing in the slot.
    if (!usable_) return curve_->discount_factor(date);
    double value = 0.0;
    if (knots_.size() < 2) {
        value = CORVANE_TRY(interpolate_discount_factor(interpolator_, s.t, knots_, ys, true));
    } else {
        // The kernel on the segment found when the date was first met; beyond the
        // last pillar that is the last segment, continued log-linearly whatever the
        // interpolation.
        const interpolation_detail::Segment segment{s.a, s.b, s.anchor, s.anchor == s.a ? s.b : s.a};
        const bool beyond = beyond_last_pillar(s.t, knots_.size(), knots_.back(), true);
        value = beyond || interpolator_ == Interpolator::LogLinear ? log_linear_on_segment(s.t, segment, knots_, ys)
                                                                    : linear_on_segment(s.t, segment, knots_, ys);
    }
    // Reached only once the kernel has succeeded, so an error leaves the slot as it was.
    s.known = true;
    s.ya = ys[s.a];
    s.yb = ys[s.b];
    s.value = value;
    return value;
}

void CurveLookupMemo::node_weights(const Slot& s, NodeRead& read) const {
    const std::vector<double>& ys = curve_->discount_factors;
    const std::size_t n = knots_.size();
    if (n < 2 || ys.size() != n) return;
    // The segment's two nodes; beyond the last pillar the last segment's.
    const bool beyond = beyond_last_pillar(s.t, n, knots_.back(), true);
    // A spline's slot has no segment, yet a traced spline look-up beyond the last pillar comes
    // here too, so the last two nodes are taken by position.
    const std::size_t a = beyond ? n - 2 : s.a;
    const std::size_t b = beyond ? n - 1 : s.b;
    read.a = std::uint32_t(a);
    read.b = std::uint32_t(b);
    if (a == b) return;
    // For knots 1 and 2 and t = 1.25, w is 0.25. With factors 0.98 and 0.96 the log-linear value
    // is about 0.97496, giving da = 0.75 * 0.97496 / 0.98, about 0.7461, and db about 0.2539.
    // Beyond the last pillar w exceeds 1 and da turns negative.
    const double w = (s.t - knots_[a]) / (knots_[b] - knots_[a]);
    read.da = 1.0 - w;  // linear
    read.db = w;
    if (beyond || interpolator_ == Interpolator::LogLinear) {
        // y = ys[a] (ys[b] / ys[a]) ^ w
        read.da = (1.0 - w) * read.value / ys[a];
        read.db = w * read.value / ys[b];
    }
}

Result<Traced> CurveLookupMemo::traced_discount_factor(Date date, std::uint32_t first_input) {
    Slot& s = slot(date);
    const double value = CORVANE_TRY(value_at(date, s));
    PartialsTape* tape = active_partials_tape();
    const std::vector<double>& ys = curve_->discount_factors;
    const std::size_t n = knots_.size();
    if (tape == nullptr || n < 2 || ys.size() != n) return Traced(value);
    // With first_input 10, node 1 maps to input 10 and node 3 to input 12.
    auto input = [&](std::size_t node) { return node == 0 ? PartialsTape::none : first_input + std::uint32_t(node - 1); };

    const bool beyond = beyond_last_pillar(s.t, n, knots_.back(), true);
    if (local_ || beyond) {
        // A date read again in the same recording shares its node: the partials
        // depend only on the date and the attached curve.
        if (s.node != PartialsTape::none && s.generation == tape->generation() && s.attachment == attachment_ &&
            s.first_input == first_input)
            return tape->traced(value, s.node);
        NodeRead read;
        read.value = value;
        node_weights(s, read);
        if (read.a == read.b) return Traced(value);
        s.generation = tape->generation();
        s.attachment = attachment_;
        s.first_input = first_input;
        s.node = tape->push(input(read.a), read.da, input(read.b), read.db);
        return tape->traced(value, s.node);
    }
    // A natural spline is linear in the node values: the weight of node j is the
    // spline through the unit values of node j.
    std::vector<double> unit(n, 0.0);
    std::vector<PartialsTape::Edge> edges;
    edges.reserve(n - 1);
    // Starts at 1 because node 0 is constant and has no input. Each pass puts its unit value back
    // to 0, so one vector serves all the nodes.
    for (std::size_t j = 1; j < n; ++j) {
        unit[j] = 1.0;
        const double weight = CORVANE_TRY(interpolate(interpolator_, s.t, knots_, unit, true));
        unit[j] = 0.0;
        if (weight != 0.0) edges.push_back({input(j), weight});
    }
    return tape->traced(value, tape->push(edges));
}

}  // namespace corvane
