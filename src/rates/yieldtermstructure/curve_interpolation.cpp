/*
 * Evaluates a curve at a point with the kernel its Interpolator picks, for plain double and for
 * DualFwd through the same templates. The public overloads forward to those templates, so both
 * number types follow one path. A discount-factor read first asks whether the point lies beyond
 * the last pillar: if so the last two pillars alone decide the answer, otherwise the chosen kernel
 * does. The positivity check works on plain numbers and, for cubic splines, looks for the lowest
 * point of each segment.
 */
#include "rates/yieldtermstructure/curve_interpolation.hpp"

#include <cmath>
#include <vector>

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
    // Reached only by a value outside the three enumerators, since each case above returns.
    raise_internal_fault("unknown interpolator");
}

// Hands the log-linear kernel only the last two pillars with extrapolation on, so earlier pillars
// have no influence. With times 1 and 2 and factors 0.98 and 0.95, t = 3 gives 0.95 * 0.95 / 0.98,
// about 0.9209.
template <class N>
Result<N> last_forward(const N& t, std::span<const N> xs, std::span<const N> ys) {
    CORVANE_ASSERT(xs.size() >= 2 && ys.size() >= xs.size(), "the last segment needs two pillars");
    const std::size_t n = xs.size();
    return log_linear_interpolate(t, xs.subspan(n - 2, 2), ys.subspan(n - 2, 2), true);
}

template <class N>
Result<N> discount_factor_at(Interpolator interpolator, const N& t, std::span<const N> xs, std::span<const N> ys,
                             bool enable_extrapolation) {
    // The size test on ys keeps a short list away from the assertion in last_forward; such input
    // goes to the kernel instead.
    if (!xs.empty() && beyond_last_pillar(value_of(t), xs.size(), value_of(xs.back()), enable_extrapolation) &&
        ys.size() >= xs.size())
        return last_forward(t, xs, ys);
    return dispatch(interpolator, t, xs, ys, enable_extrapolation);
}

// The smallest value of the natural cubic spline on segment [xs[j], xs[j+1]]: at
// its ends or where its slope vanishes inside.
double spline_segment_minimum(std::span<const double> xs, std::span<const double> ys,
                              const std::vector<double>& moments, std::size_t j) {
    const double d = xs[j + 1] - xs[j];
    const double mj = moments[j], mk = moments[j + 1];
    const double dy = ys[j + 1] - ys[j];
    // The spline in B = (x - xs[j]) / d, A = 1 - B.
    auto value = [&](double b) {
        const double a = 1.0 - b;
        return a * ys[j] + b * ys[j + 1] + d * d * ((a * a * a - a) * mj + (b * b * b - b) * mk) / 6.0;
    };
    // The ends are always candidates; interior stationary points can only lower this.
    double minimum = std::fmin(ys[j], ys[j + 1]);
    // d value / dB = qa B^2 + qb B + qc.
    const double qa = 0.5 * d * d * (mk - mj);
    const double qb = d * d * mj;
    const double qc = dy - d * d * (2.0 * mj + mk) / 6.0;
    auto consider = [&](double b) {
        if (b > 0.0 && b < 1.0) minimum = std::fmin(minimum, value(b));
    };
    // Equal moments make the slope a straight line in B with one root. With d = 1, both ends 0.5
    // and both moments 2, qb = 2 and qc = -1, so B = 0.5 and the minimum is 0.25, well below
    // either end.
    if (qa == 0.0) {
        if (qb != 0.0) consider(-qc / qb);
    } else {
        const double discriminant = qb * qb - 4.0 * qa * qc;
        // A negative discriminant means the slope keeps one sign, so an end holds the minimum.
        if (discriminant >= 0.0) {
            const double root = std::sqrt(discriminant);
            consider((-qb + root) / (2.0 * qa));
            consider((-qb - root) / (2.0 * qa));
        }
    }
    return minimum;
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

Result<double> extend_last_forward(double t, std::span<const double> xs, std::span<const double> ys) {
    return last_forward<double>(t, xs, ys);
}

Result<DualFwd> extend_last_forward(const DualFwd& t, std::span<const DualFwd> xs, std::span<const DualFwd> ys) {
    return last_forward<DualFwd>(t, xs, ys);
}

Result<double> interpolate_discount_factor(Interpolator interpolator, double t, std::span<const double> xs,
                                           std::span<const double> ys, bool enable_extrapolation) {
    return discount_factor_at<double>(interpolator, t, xs, ys, enable_extrapolation);
}

Result<DualFwd> interpolate_discount_factor(Interpolator interpolator, const DualFwd& t,
                                            std::span<const DualFwd> xs, std::span<const DualFwd> ys,
                                            bool enable_extrapolation) {
    return discount_factor_at<DualFwd>(interpolator, t, xs, ys, enable_extrapolation);
}

bool positive_between_pillars(Interpolator interpolator, std::span<const double> xs, std::span<const double> ys) {
    // Infinity would pass the sign test, hence the separate finiteness test.
    for (double y : ys)
        if (!std::isfinite(y) || !(y > 0.0)) return false;
    // Two pillars give a natural spline without curvature, a straight line whose lowest point is
    // an end already checked.
    if (interpolator != Interpolator::CubicSpline || xs.size() < 3 || ys.size() != xs.size()) return true;
    const std::vector<double> moments = cubic_spline_moments(xs, ys);
    for (std::size_t j = 0; j + 1 < xs.size(); ++j)
        if (!(spline_segment_minimum(xs, ys, moments, j) > 0.0)) return false;
    return true;
}

}  // namespace corvane
