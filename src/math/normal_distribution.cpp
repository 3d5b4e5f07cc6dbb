#include "math/normal_distribution.hpp"

#include <cmath>

#include "ad/composites.hpp"

namespace corvane {

namespace {

constexpr double p_coefficients[] = {0.0352624965998911, 0.700383064443688, 6.37396220353165,
                                     33.912866078383,    112.079291497871,  221.213596169931,
                                     220.206867912376};
constexpr double q_coefficients[] = {0.0883883476483184, 1.75566716318264, 16.064177579207,
                                     86.7807322029461,   296.564248779674, 637.333633378831,
                                     793.826512519948,   440.413735824752};
constexpr double tail_switch = 7.071067811865475;  // 10 / sqrt(2)
constexpr double cut_off = 37.0;
constexpr double sqrt_two_pi = 2.5066282746310007;

// |x| as one recorded step with partial +1 or -1. Zero takes the negative branch,
// like the final step (which returns the tail c itself for x <= 0), so that the
// derivative at 0 is +density rather than -density.
DualFwd absolute(const DualFwd& x) {
    const bool non_negative = x.v() > 0.0;
    const double value = non_negative ? x.value() : -x.value();
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    node.add_parent(x.node(), non_negative ? 1.0 : -1.0);
    return DualFwd(value, tape.record(node));
}

double absolute(double x) { return x > 0.0 ? x : -x; }

// c + a*b
double add_mul(double c, double a, double b) { return c + a * b; }
DualFwd add_mul(const DualFwd& c, const DualFwd& a, const DualFwd& b) { return record_add_mul_expr(c, a, b); }
// c + a/b
double add_div(double c, double a, double b) { return c + a / b; }
DualFwd add_div(const DualFwd& c, const DualFwd& a, const DualFwd& b) { return record_add_div_expr(c, a, b); }
// (a*b)/c
double mul_div(double a, double b, double c) { return (a * b) / c; }
DualFwd mul_div(const DualFwd& a, const DualFwd& b, const DualFwd& c) { return record_mul_div_expr(a, b, c); }

template <class T>
T normal_cdf_impl(const T& x) {
    using std::exp;
    // The tail's integer constants and the 1 of the complement: plain constants,
    // recording no tape node.
    const auto constant = [](double c) { return T(c); };
    // Flat beyond the cut-off: a constant, with no tape node.
    if (std::abs(value_of(x)) > cut_off) return T(value_of(x) > 0.0 ? 1.0 : 0.0);
    const T a = absolute(x);
    const T e = exp(-(a * a) * 0.5);
    T c;
    if (value_of(a) < tail_switch) {
        T p = T(p_coefficients[0]);
        for (int i = 1; i < 7; ++i) p = add_mul(T(p_coefficients[i]), p, a);
        T q = T(q_coefficients[0]);
        for (int i = 1; i < 8; ++i) q = add_mul(T(q_coefficients[i]), q, a);
        c = mul_div(e, p, q);
    } else {
        T b = a + 0.65;
        b = add_div(a, constant(4.0), b);
        b = add_div(a, constant(3.0), b);
        b = add_div(a, constant(2.0), b);
        b = add_div(a, constant(1.0), b);
        c = e / (b * sqrt_two_pi);
    }
    if (value_of(x) > 0.0) return constant(1.0) - c;
    return c;
}

}  // namespace

double normal_cdf(double x) { return normal_cdf_impl<double>(x); }
// A constant has nothing to record, and the active steps compute exactly the plain
// ones, in one order: the plain function gives the same bits without a call per step.
DualFwd normal_cdf(const DualFwd& x) {
    if (!x.has_node()) return DualFwd(normal_cdf_impl<double>(x.v()));
    return normal_cdf_impl<DualFwd>(x);
}

}  // namespace corvane
