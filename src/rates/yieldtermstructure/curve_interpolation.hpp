// The interpolation kernel of a curve, chosen by its Interpolator, on plain or
// active numbers.
#pragma once

#include <span>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"
#include "math/interpolation/interpolator.hpp"

namespace corvane {

Result<double> interpolate(Interpolator interpolator, double x, std::span<const double> xs,
                           std::span<const double> ys, bool enable_extrapolation);
Result<DualFwd> interpolate(Interpolator interpolator, const DualFwd& x, std::span<const DualFwd> xs,
                            std::span<const DualFwd> ys, bool enable_extrapolation);

}  // namespace corvane
