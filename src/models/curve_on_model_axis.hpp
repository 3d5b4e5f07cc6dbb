// A curve read on a model's time axis. A model measures its times as year
// fractions from its reference date under its own day counter and reads its curves
// at those times; a curve measures time in its own day counter from its own
// reference date. This view maps a model time to the date it stands for and reads
// the curve at that date, so every curve of a model is read by date, whatever day
// counter placed its pillars. Between two days the time maps linearly. On an axis
// that does not count days (30/360, Actual/Actual) two dates can share a time; the
// later one is read.
#pragma once

#include <memory>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

template <class N>
class CurveOnModelAxis final : public YieldTermStructure<N> {
public:
    CurveOnModelAxis(std::shared_ptr<const YieldTermStructure<N>> curve, Date reference, DayCounter day_counter)
        : curve_(std::move(curve)), reference_(reference), day_counter_(day_counter) {}

    // A view that borrows `curve`, which must outlive it.
    static CurveOnModelAxis borrowing(const YieldTermStructure<N>& curve, Date reference, DayCounter day_counter) {
        return CurveOnModelAxis(std::shared_ptr<const YieldTermStructure<N>>(std::shared_ptr<const void>(), &curve),
                                reference, day_counter);
    }

    Date reference_date() const override { return reference_; }
    Result<N> discount_factor(Date date) const override { return curve_->discount_factor(date); }
    Result<N> forward_rate(Date start, Date end, const RateDefinition& definition) const override {
        return curve_->forward_rate(start, end, definition);
    }
    std::vector<std::pair<Date, N>> pillars() const override { return curve_->pillars(); }
    // The model's day counter: the axis of the *_from_time reads.
    DayCounter day_counter() const override { return day_counter_; }
    Result<N> discount_factor_from_time(double t) const override;
    Result<N> forward_rate_from_time(double t1, double t2) const override;

    // The curve's own time of the model time t.
    double curve_time(double t) const;

private:
    std::shared_ptr<const YieldTermStructure<N>> curve_;
    Date reference_;
    DayCounter day_counter_;
};

extern template class CurveOnModelAxis<double>;
extern template class CurveOnModelAxis<DualFwd>;

}  // namespace corvane
