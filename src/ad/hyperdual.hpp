// HyperDual: a value with two first-order tangents and their cross term. It is the
// forward part of every active number; tangents are carried through every rule so
// that a caller who seeds them gets first and second derivatives in one pass.
#pragma once

#include <cmath>

namespace corvane {

struct HyperDual {
    double v = 0.0;    // value
    double d1 = 0.0;   // first tangent
    double d2 = 0.0;   // second tangent
    double d12 = 0.0;  // cross term

    constexpr HyperDual() = default;
    constexpr HyperDual(double value) : v(value) {}  // a plain number c is (c, 0, 0, 0)
    constexpr HyperDual(double value, double t1, double t2, double t12)
        : v(value), d1(t1), d2(t2), d12(t12) {}

    friend constexpr bool operator==(const HyperDual&, const HyperDual&) = default;
};

// Numbers enter with zero tangents, and the tangents of results formed from such
// numbers are zero: the expensive rules below skip the tangent arithmetic then.
inline bool has_zero_tangents(const HyperDual& x) {
    return (x.d1 == 0.0) & (x.d2 == 0.0) & (x.d12 == 0.0);
}

inline HyperDual operator+(const HyperDual& x, const HyperDual& y) {
    return {x.v + y.v, x.d1 + y.d1, x.d2 + y.d2, x.d12 + y.d12};
}

inline HyperDual operator-(const HyperDual& x, const HyperDual& y) {
    return {x.v - y.v, x.d1 - y.d1, x.d2 - y.d2, x.d12 - y.d12};
}

inline HyperDual operator-(const HyperDual& x) { return {-x.v, -x.d1, -x.d2, -x.d12}; }

inline HyperDual operator*(const HyperDual& x, const HyperDual& y) {
    return {x.v * y.v, x.v * y.d1 + x.d1 * y.v, x.v * y.d2 + x.d2 * y.v,
            x.v * y.d12 + x.d1 * y.d2 + x.d2 * y.d1 + x.d12 * y.v};
}

inline HyperDual operator/(const HyperDual& x, const HyperDual& y) {
    if (has_zero_tangents(x) & has_zero_tangents(y)) return HyperDual(x.v / y.v);
    HyperDual q;
    q.v = x.v / y.v;
    q.d1 = (x.d1 - q.v * y.d1) / y.v;
    q.d2 = (x.d2 - q.v * y.d2) / y.v;
    q.d12 = (x.d12 - (y.d2 * q.d1 + y.d12 * q.v) - q.d2 * y.d1) / y.v;
    return q;
}

// 1 / y with the quotient's rule and a zero numerator tangent.
inline HyperDual reciprocal(const HyperDual& y) {
    if (has_zero_tangents(y)) return HyperDual(1.0 / y.v);
    HyperDual r;
    r.v = 1.0 / y.v;
    r.d1 = (0.0 - r.v * y.d1) / y.v;
    r.d2 = (0.0 - r.v * y.d2) / y.v;
    r.d12 = (0.0 - (y.d2 * r.d1 + y.d12 * r.v) - r.d2 * y.d1) / y.v;
    return r;
}

inline HyperDual exp(const HyperDual& x) {
    const double e = std::exp(x.v);
    if (has_zero_tangents(x)) return HyperDual(e);
    return {e, e * x.d1, e * x.d2, x.d2 * (e * x.d1) + e * x.d12};
}

inline HyperDual log(const HyperDual& x) {
    if (has_zero_tangents(x)) return HyperDual(std::log(x.v));
    return {std::log(x.v), x.d1 / x.v, x.d2 / x.v, (x.d12 - (x.d2 / x.v) * x.d1) / x.v};
}

inline HyperDual sqrt(const HyperDual& x) {
    const double s = std::sqrt(x.v);
    if (has_zero_tangents(x)) return HyperDual(s);
    HyperDual r{s, x.d1 / (2.0 * s), x.d2 / (2.0 * s), 0.0};
    r.d12 = (x.d12 - r.d2 * (r.d1 * 2.0)) / (2.0 * s);
    return r;
}

// x ^ p for a plain exponent, as exp(p * ln x).
inline HyperDual pow(const HyperDual& x, double p) { return exp(log(x) * HyperDual(p)); }

}  // namespace corvane
