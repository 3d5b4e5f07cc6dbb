#include "rates/bootstrapping/curve_lookup_memo.hpp"

#include <algorithm>
#include <bit>
#include <span>

#include "math/interpolation/knot_search.hpp"
#include "rates/yieldtermstructure/curve_interpolation.hpp"

namespace corvane {

void CurveLookupMemo::attach(const BootstrappedCurve& curve) {
    curve_ = &curve;
    ys_ = curve.discount_factors.data();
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
    usable_ = local_ && curve.discount_factors.size() == knots_.size();
    slots_.clear();
    positions_.clear();
    first_day_ = 0;
}

CurveLookupMemo::Slot& CurveLookupMemo::add_slot(Date date) {
    const std::int64_t day = Date::days_between(date, reference_date_);
    if (positions_.empty() || day < first_day_ || day >= first_day_ + std::int64_t(positions_.size())) {
        // Widen the table to cover the new day, with room to spare on that side so
        // that dates met in ascending (or descending) order seldom widen it again.
        const std::int64_t size = std::int64_t(positions_.size());
        const std::int64_t room = std::max<std::int64_t>(size, 512);
        const std::int64_t first = positions_.empty() ? day : (day < first_day_ ? day - room : first_day_);
        const std::int64_t last = positions_.empty() ? day + room : std::max(first_day_ + size - 1, day + room);
        std::vector<std::uint32_t> widened(std::size_t(last - first + 1), 0);
        std::copy(positions_.begin(), positions_.end(), widened.begin() + (first_day_ - first));
        positions_ = std::move(widened);
        first_day_ = first;
    }
    Slot fresh;
    fresh.t = year_fraction(day_counter_, reference_date_, date);
    if (local_ && !knots_.empty()) {
        const auto located =
            interpolation_detail::locate(fresh.t, std::span<const double>(knots_), true, true);
        if (!located.single_knot) {
            fresh.a = std::uint32_t(located.segment.a);
            fresh.b = std::uint32_t(located.segment.b);
        }
    }
    slots_.push_back(fresh);
    positions_[std::size_t(day - first_day_)] = std::uint32_t(slots_.size());
    return slots_.back();
}

Result<double> CurveLookupMemo::compute(Date date, Slot& s) {
    const std::vector<double>& ys = curve_->discount_factors;
    if (!usable_) return curve_->discount_factor(date);
    const double value = CORVANE_TRY(interpolate_discount_factor(interpolator_, s.t, knots_, ys, true));
    s.known = true;
    s.ya = ys[s.a];
    s.yb = ys[s.b];
    s.value = value;
    return value;
}

}  // namespace corvane
