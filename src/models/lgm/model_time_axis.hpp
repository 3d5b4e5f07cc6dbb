// An LGM model read on a time axis of its own: its curve seen through
// CurveOnModelAxis, so the model's times stand for dates on that axis.
#pragma once

#include "models/curve_on_model_axis.hpp"
#include "models/lgm/lgm_rate_model.hpp"

namespace corvane {

// The model, reading its curve on the time axis (reference, day_counter); the
// model itself when its curve already measures time that way.
template <class N>
LgmRateModel<N> on_model_time_axis(LgmRateModel<N> model, Date reference, DayCounter day_counter);

}  // namespace corvane
