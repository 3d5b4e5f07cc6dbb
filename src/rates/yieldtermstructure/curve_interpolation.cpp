#include "rates/yieldtermstructure/curve_interpolation.hpp"

#include "math/interpolation/cubicspline.hpp"
#include "math/interpolation/linear.hpp"
#include "math/interpolation/loglinear.hpp"

namespace corvane {

namespace {

template <class N>
Result<N> dispatch(Interpolator interpolator, const N& x, std::span<const N> xs, std::span<const N> ys,
                   bool enable_extrapolation) {
    switch (interpolator) {
        case Interpolator::Linear: return linear_interpolate(x, xs, ys, enable_extrapolation);
        case Interpolator::LogLinear: return log_linear_interpolate(x, xs, ys, enable_extrapolation);
        case Interpolator::CubicSpline: return cubic_spline_interpolate(x, xs, ys, enable_extrapolation);
    }
    raise_internal_fault("unknown interpolator");
}

}  // namespace

Result<double> interpolate(Interpolator interpolator, double x, std::span<const double> xs,
                           std::span<const double> ys, bool enable_extrapolation) {
    return dispatch<double>(interpolator, x, xs, ys, enable_extrapolation);
}

Result<DualFwd> interpolate(Interpolator interpolator, const DualFwd& x, std::span<const DualFwd> xs,
                            std::span<const DualFwd> ys, bool enable_extrapolation) {
    return dispatch<DualFwd>(interpolator, x, xs, ys, enable_extrapolation);
}

}  // namespace corvane
