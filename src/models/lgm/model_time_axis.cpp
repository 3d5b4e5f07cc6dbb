/*
 * Rebuilds a rate model over a view of its curve on another time axis, carrying lambda and the
 * sigma schedule over unchanged.
 */
#include "models/lgm/model_time_axis.hpp"

namespace corvane {

template <class N>
LgmRateModel<N> on_model_time_axis(LgmRateModel<N> model, Date reference, DayCounter day_counter) {
    const YieldTermStructure<N>& curve = model.curve();
    // Both must match: the same day counter from another reference date still gives different
    // times.
    if (curve.day_counter() == day_counter && curve.reference_date() == reference) return model;
    auto view = std::make_shared<const CurveOnModelAxis<N>>(model.shared_curve(), reference, day_counter);
    // The schedule passed its checks when the model was made.
    Result<LgmRateModel<N>> moved = LgmRateModel<N>::create(model.lambda(), std::move(view), model.sigma_schedule());
    CORVANE_ASSERT(moved.ok(), "a checked sigma schedule refused");
    return std::move(moved).take();
}

// The template's body is in this source file, so each number type used elsewhere needs its
// instantiation here.
template LgmRateModel<double> on_model_time_axis<double>(LgmRateModel<double>, Date, DayCounter);
template LgmRateModel<DualFwd> on_model_time_axis<DualFwd>(LgmRateModel<DualFwd>, Date, DayCounter);

}  // namespace corvane
