#include "math/interpolation/cubicspline.hpp"

#include <algorithm>
#include <cmath>
#include <optional>
#include <type_traits>
#include <vector>

#include "math/interpolation/knot_search.hpp"

namespace corvane {

namespace {

using namespace interpolation_detail;

// c - a * b: one rounding (a * (-b) + c) on plain numbers, a product and a
// difference on active ones.
template <class T>
T multiply_subtract(const T& a, const T& b, const T& c) {
    if constexpr (std::is_same_v<T, double>) {
        return std::fma(a, -b, c);
    } else {
        return c - a * b;
    }
}

// Constants of the construction: plain numbers that record no tape node.
template <class T>
T constant(double c) {
    return T(c);
}

// The second derivatives at all n >= 3 knots: the tridiagonal system of the
// interior knots solved by the Thomas algorithm, zero at both ends (natural spline).
template <class T>
std::vector<T> solve_moments(std::span<const T> xs, std::span<const T> ys, const T& zero, const T& two,
                             const T& six) {
    const std::size_t n = xs.size();
    const std::size_t rows = n - 2;
    std::vector<T> h;
    h.reserve(n - 1);
    for (std::size_t i = 0; i + 1 < n; ++i) h.push_back(xs[i + 1] - xs[i]);
    std::vector<T> diag, rhs;
    diag.reserve(rows);
    rhs.reserve(rows);
    for (std::size_t i = 0; i < rows; ++i) {
        diag.push_back(two * (h[i] + h[i + 1]));
        rhs.push_back(six * ((ys[i + 2] - ys[i + 1]) / h[i + 1] - (ys[i + 1] - ys[i]) / h[i]));
    }
    // sup[i] = h[i + 1] and sub[i] = h[i].
    std::vector<T> cp(rows, zero), dp(rows, zero), m(n, zero);
    cp[0] = h[1] / diag[0];
    dp[0] = rhs[0] / diag[0];
    for (std::size_t k = 1; k < rows; ++k) {
        const T denom = multiply_subtract<T>(h[k], cp[k - 1], diag[k]);
        cp[k] = h[k + 1] / denom;
        dp[k] = multiply_subtract<T>(h[k], dp[k - 1], rhs[k]) / denom;
    }
    m[n - 2] = dp[rows - 1];
    for (std::size_t i = n - 3; i >= 1; --i) m[i] = multiply_subtract<T>(cp[i - 1], m[i + 1], dp[i - 1]);
    return m;
}

// The cubic of the segment that serves the query q (value of x), from the second
// derivatives at its two knots.
template <class T>
T evaluate_segment(const T& x, double q, std::span<const T> xs, std::span<const T> ys, const T& m_left,
                   const T& m_right, const T& six_evaluation) {
    const std::size_t n = xs.size();
    const std::size_t j = std::min(last_knot_not_above(q, xs), n - 2);
    const T d = xs[j + 1] - xs[j];
    const T a = (xs[j + 1] - x) / d;
    const T b = (x - xs[j]) / d;
    T linear, a3, b3, bracket;
    if constexpr (std::is_same_v<T, double>) {
        linear = std::fma(a, ys[j], ys[j + 1] * b);
        a3 = std::fma(a * a, a, -a);
        b3 = std::fma(b * b, b, -b);
        bracket = std::fma(a3, m_left, b3 * m_right);
    } else {
        linear = a * ys[j] + b * ys[j + 1];
        a3 = (a * a) * a - a;
        b3 = (b * b) * b - b;
        bracket = a3 * m_left + b3 * m_right;
    }
    return linear + ((d * d) * bracket) / six_evaluation;
}

// The segment index the evaluation uses, for reading solved second derivatives.
template <class T>
std::size_t segment_of(double q, std::span<const T> xs) {
    return std::min(last_knot_not_above(q, xs), xs.size() - 2);
}

// The checks of every call, in order, and the two-knot line. Empty when the
// spline of three or more knots is to be evaluated.
template <class T>
std::optional<Result<T>> checks_and_line(const T& x, std::span<const T> xs, std::span<const T> ys, bool extrapolate) {
    const std::size_t n = xs.size();
    if (n < 2) return Result<T>(CoreError::interpolation("Cubic spline requires at least 2 data points."));
    if (ys.size() != n) return Result<T>(CoreError::interpolation("x and y arrays must have the same length."));
    const double q = value_of(x);
    if (!extrapolate && (q > value_of(xs[n - 1]) || q < value_of(xs[0]))) {
        return Result<T>(CoreError::interpolation(extrapolation_message));
    }
    if (n == 2) {
        const T s = (ys[1] - ys[0]) / (xs[1] - xs[0]);
        if constexpr (std::is_same_v<T, double>) {
            return Result<T>(std::fma(s, x - xs[0], ys[0]));
        } else {
            return Result<T>(ys[0] + s * (x - xs[0]));
        }
    }
    return std::nullopt;
}

template <class T>
Result<T> spline_impl(const T& x, std::span<const T> xs, std::span<const T> ys, bool extrapolate) {
    if (std::optional<Result<T>> early = checks_and_line(x, xs, ys, extrapolate)) return std::move(*early);
    const T zero = constant<T>(0.0);
    const T two = constant<T>(2.0);
    const T six = constant<T>(6.0);
    const T six_evaluation = constant<T>(6.0);
    const std::vector<T> m = solve_moments<T>(xs, ys, zero, two, six);
    const std::size_t j = segment_of(value_of(x), xs);
    return evaluate_segment<T>(x, value_of(x), xs, ys, m[j], m[j + 1], six_evaluation);
}

}  // namespace

Result<double> cubic_spline_interpolate(double x, std::span<const double> xs,
                                        std::span<const double> ys, bool enable_extrapolation) {
    return spline_impl<double>(x, xs, ys, enable_extrapolation);
}

Result<DualFwd> cubic_spline_interpolate(const DualFwd& x, std::span<const DualFwd> xs,
                                         std::span<const DualFwd> ys, bool enable_extrapolation) {
    return spline_impl<DualFwd>(x, xs, ys, enable_extrapolation);
}


std::vector<double> cubic_spline_moments(std::span<const double> xs, std::span<const double> ys) {
    if (xs.size() < 3 || ys.size() != xs.size()) return {};
    return solve_moments<double>(xs, ys, 0.0, 2.0, 6.0);
}

Result<double> cubic_spline_interpolate_solved(double x, std::span<const double> xs, std::span<const double> ys,
                                               std::span<const double> moments, bool enable_extrapolation) {
    if (moments.size() != xs.size()) return spline_impl<double>(x, xs, ys, enable_extrapolation);
    if (std::optional<Result<double>> early = checks_and_line(x, xs, ys, enable_extrapolation)) {
        return std::move(*early);
    }
    const std::size_t j = segment_of(x, xs);
    return evaluate_segment<double>(x, x, xs, ys, moments[j], moments[j + 1], 6.0);
}

Result<DualFwd> cubic_spline_interpolate_solved(const DualFwd& x, std::span<const DualFwd> xs,
                                                std::span<const DualFwd> ys, std::span<const double> moments,
                                                bool enable_extrapolation) {
    // While recording, the result must depend on the tape links of the values
    // through the whole construction: solve it afresh.
    if (moments.size() != xs.size() || is_recording()) return spline_impl<DualFwd>(x, xs, ys, enable_extrapolation);
    if (std::optional<Result<DualFwd>> early = checks_and_line(x, xs, ys, enable_extrapolation)) {
        return std::move(*early);
    }
    const std::size_t j = segment_of(x.v(), xs);
    return evaluate_segment<DualFwd>(x, x.v(), xs, ys, DualFwd(moments[j]), DualFwd(moments[j + 1]),
                                     DualFwd(6.0));
}

}  // namespace corvane
