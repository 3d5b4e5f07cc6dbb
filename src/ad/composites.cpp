/*
 * Evaluates compound formulas over DualFwd values and links their results to the operands for the
 * reverse sweep. Most functions build an expression from act leaves for operands and con leaves
 * for constants, then pass it to materialize for the result. A few compute the partial derivatives
 * by hand and record one node on the thread's tape, or return just the value when the tape is not
 * recording. The push functions at the end record nothing: they add a formula's edges, scaled by
 * w, to a node the caller is building, and the caller supplies the value and records the node.
 */
#include "ad/composites.hpp"

#include <cmath>

#include "ad/expression.hpp"

namespace corvane {

using namespace expr;

namespace {

// The comparison is false if either side is NaN, so b's value is then taken: a NaN in a is
// dropped, while a NaN in b passes through. The value is chosen here and handed to max_of along
// with both branches.
template <class A, class B>
Select<A, B> larger_of(const A& a, const B& b) {
    return max_of(a, b, a.value >= b.value ? a.value : b.value);
}

// Mirror of larger_of with the same NaN behaviour; values 3 and 5 give 3.
template <class A, class B>
Select<A, B> smaller_of(const A& a, const B& b) {
    return min_of(a, b, a.value <= b.value ? a.value : b.value);
}

}  // namespace

// a + k * b. With a = 1, k = 0.5 and b = 4 the result is 3, and the partials are 1 for a and k for
// b.
DualFwd record_add_scaled(const DualFwd& a, const Constant& k, const DualFwd& b) {
    return materialize(sum(act(a), prod(con(k), act(b))));
}

DualFwd record_sub_scaled(const DualFwd& a, const Constant& k, const DualFwd& b) {
    return materialize(diff(act(a), prod(con(k), act(b))));
}

// Products are grouped from the left, (a * b) * c. Regrouping them is equal on paper but can
// change the last bits of the result.
DualFwd record_mul_mul(const DualFwd& a, const DualFwd& b, const DualFwd& c) {
    return materialize(prod(prod(act(a), act(b)), act(c)));
}

DualFwd record_product4_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c, const DualFwd& d) {
    return materialize(prod(prod(prod(act(a), act(b)), act(c)), act(d)));
}

DualFwd record_mul_div_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c) {
    return materialize(quot(prod(act(a), act(b)), act(c)));
}

// The whole product a * b * c is formed before the one division by d, which must not be zero.
DualFwd record_product3_div_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                 const DualFwd& d) {
    return materialize(quot(prod(prod(act(a), act(b)), act(c)), act(d)));
}

// The addend c comes first in the parameter list, ahead of the ratio: c + a / b. The subtracting
// form below keeps that order, so c = 1, a = 1, b = 4 gives 0.75 there.
DualFwd record_add_div_expr(const DualFwd& c, const DualFwd& a, const DualFwd& b) {
    return materialize(sum(act(c), quot(act(a), act(b))));
}

DualFwd record_sub_div_expr(const DualFwd& c, const DualFwd& a, const DualFwd& b) {
    return materialize(diff(act(c), quot(act(a), act(b))));
}

DualFwd record_add_mul_expr(const DualFwd& c, const DualFwd& a, const DualFwd& b) {
    return materialize(sum(act(c), prod(act(a), act(b))));
}

DualFwd record_sum_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c) {
    return materialize(prod(sum(act(a), act(b)), act(c)));
}

DualFwd record_sum_sub_product_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                    const DualFwd& d) {
    return materialize(diff(sum(act(a), act(b)), prod(act(c), act(d))));
}

DualFwd record_product_difference_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                       const DualFwd& d) {
    return materialize(diff(prod(act(a), act(b)), prod(act(c), act(d))));
}

DualFwd record_product_sub_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c) {
    return materialize(diff(prod(act(a), act(b)), act(c)));
}

// k * x - a * b: the constant scales x alone, not the product that is subtracted.
DualFwd record_scaled_sub_product_expr(const Constant& k, const DualFwd& x, const DualFwd& a,
                                       const DualFwd& b) {
    return materialize(diff(prod(con(k), act(x)), prod(act(a), act(b))));
}

DualFwd record_scaled_product_expr(const Constant& k, const DualFwd& a, const DualFwd& b) {
    return materialize(prod(con(k), prod(act(a), act(b))));
}

// k1 * (k2 * (a * b)): the constants are applied one after the other from the inside out and are
// not first folded into k1 * k2, which could round differently.
DualFwd record_scaled2_product_expr(const Constant& k1, const Constant& k2, const DualFwd& a,
                                    const DualFwd& b) {
    return materialize(prod(con(k1), prod(con(k2), prod(act(a), act(b)))));
}

DualFwd record_add_scaled_product_expr(const DualFwd& d, const Constant& k1, const Constant& k2,
                                       const DualFwd& b, const DualFwd& c) {
    return materialize(sum(act(d), prod(con(k1), prod(con(k2), prod(act(b), act(c))))));
}

// a + (k * b) / c, with the multiplication done before the division.
DualFwd record_add_scaled_ratio_expr(const DualFwd& a, const Constant& k, const DualFwd& b,
                                     const DualFwd& c) {
    return materialize(sum(act(a), quot(prod(con(k), act(b)), act(c))));
}

DualFwd record_diff_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c) {
    return materialize(prod(diff(act(a), act(b)), act(c)));
}

DualFwd record_add_diff_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                 const DualFwd& d) {
    return materialize(sum(act(a), prod(diff(act(b), act(c)), act(d))));
}

// x - k1 * (a - b) - k2 * (c - d), with each constant placed before the pair it scales. For x =
// 10, k1 = 2, a - b = 1, k2 = 3 and c - d = 1 the result is 5.
DualFwd record_sub_scaled_diffs_expr(const DualFwd& x, const Constant& k1, const DualFwd& a,
                                     const DualFwd& b, const Constant& k2, const DualFwd& c,
                                     const DualFwd& d) {
    return materialize(diff(diff(act(x), prod(con(k1), diff(act(a), act(b)))),
                            prod(con(k2), diff(act(c), act(d)))));
}

// a * (b * c + e) * d. Note that e precedes d in the parameters: with a = 2, b = 3, c = 4, e = 1,
// d = 5 the result is 2 * 13 * 5 = 130, and swapping the last two arguments changes it.
DualFwd record_product_sum_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                    const DualFwd& e, const DualFwd& d) {
    return materialize(prod(prod(act(a), sum(prod(act(b), act(c)), act(e))), act(d)));
}

DualFwd record_scale2_expr(const Constant& k1, const Constant& k2, const DualFwd& x) {
    return materialize(prod(con(k1), prod(con(k2), act(x))));
}

DualFwd record_shift_div_expr(const DualFwd& x, double c0, const Constant& k) {
    return materialize(quot(diff(act(x), con(c0)), con(k)));
}

// (a / b - c0) / k. With c0 = 1 this is a simple forward rate from two discount factors: a = 0.99,
// b = 0.96 and k = 0.25 give 0.03125 / 0.25 = 0.125.
DualFwd record_ratio_shift_div_expr(const DualFwd& a, const DualFwd& b, double c0, const Constant& k) {
    return materialize(quot(diff(quot(act(a), act(b)), con(c0)), con(k)));
}

DualFwd record_scaled2_shifted_product_expr(const Constant& k1, const Constant& k2,
                                            const DualFwd& a, const DualFwd& b, double c0) {
    return materialize(prod(con(k1), prod(con(k2), prod(act(a), diff(act(b), con(c0))))));
}

DualFwd record_shifted_product4_expr(const DualFwd& a, const DualFwd& b, double c0,
                                     const DualFwd& c, const DualFwd& d) {
    return materialize(prod(prod(prod(act(a), diff(act(b), con(c0))), act(c)), act(d)));
}

// x / k must not be negative for a real root, and the slope of the root grows without bound as x /
// k nears zero.
DualFwd record_sqrt_div_const_expr(const DualFwd& x, const Constant& k) {
    return materialize(sqrt_of(quot(act(x), con(k))));
}

// ln(a / b) + k * c - d. The ratio must be positive; when a equals b the logarithm vanishes and k
// * c - d remains.
DualFwd record_log_ratio_add_expr(const DualFwd& a, const DualFwd& b, const Constant& k,
                                  const DualFwd& c, const DualFwd& d) {
    return materialize(diff(sum(ln_of(quot(act(a), act(b))), prod(con(k), act(c))), act(d)));
}

// -ln(a / b) / k, the continuous rate implied by a ratio of discount factors: a = 0.96, b = 1, k =
// 1 gives about 0.0408.
DualFwd record_neg_log_ratio_div_expr(const DualFwd& a, const DualFwd& b, const Constant& k) {
    return materialize(quot(expr::neg(ln_of(quot(act(a), act(b)))), con(k)));
}

// (ln(a / b) + k * c * d) / x: the division covers the whole sum, so x must be nonzero.
DualFwd record_log_ratio_quotient_expr(const DualFwd& a, const DualFwd& b, const Constant& k,
                                       const DualFwd& c, const DualFwd& d, const DualFwd& x) {
    return materialize(
        quot(sum(ln_of(quot(act(a), act(b))), prod(con(k), prod(act(c), act(d)))), act(x)));
}

// ln(x / k1) / (k2 * s) + k3 * (k4 * t). With x = 110, k1 = 100, s = t = 0.2, k2 = k4 = 1 and k3 =
// 0.5 this is 0.4766 + 0.1 = 0.5766. It needs x / k1 positive and k2 * s nonzero.
DualFwd record_black_d1_expr(const DualFwd& x, const Constant& k1, const Constant& k2,
                             const DualFwd& s, const Constant& k3, const Constant& k4,
                             const DualFwd& t) {
    return materialize(sum(quot(ln_of(quot(act(x), con(k1))), prod(con(k2), act(s))),
                           prod(con(k3), prod(con(k4), act(t)))));
}

// y0 + (y1 - y0) * (x - x0) / (x1 - x0), multiplying before dividing. Nothing clamps x, so a point
// outside the interval is extrapolated; x1 must differ from x0. The abscissas are operands too, so
// sensitivities reach them as well as the ordinates.
DualFwd record_linear_interp_expr(const DualFwd& x, const DualFwd& x0, const DualFwd& y0,
                                  const DualFwd& x1, const DualFwd& y1) {
    return materialize(sum(act(y0), quot(prod(diff(act(y1), act(y0)), diff(act(x), act(x0))),
                                         diff(act(x1), act(x0)))));
}

// y0 * exp(w * ln(y1 / y0)) with w = (x - x0) / (x1 - x0). Halfway between 1 and 0.81 this gives
// 0.9. The ratio y1 / y0 must be positive.
DualFwd record_log_linear_expr(const DualFwd& x, const DualFwd& x0, const DualFwd& y0,
                               const DualFwd& x1, const DualFwd& y1) {
    return materialize(prod(act(y0), exp_of(prod(quot(diff(act(x), act(x0)), diff(act(x1), act(x0))),
                                                 ln_of(quot(act(y1), act(y0)))))));
}

// Log-linear interpolation from a weight and a logarithm the caller already has. The partials hold
// only if l is ln(b / a), which is not checked: the value is then a^(1-w) * b^w. For a = 1, b =
// 0.81, w = 0.5 the growth is 0.9 and the partials are 0.45 for a and about 0.556 for b. The
// weight gets no edge.
DualFwd record_log_linear_from_log_ratio(const DualFwd& a, const DualFwd& b, double w, double l) {
    const double growth = std::exp(w * l);
    const double value = a.v() * growth;
    Tape& tape = this_thread_tape();
    // The value is complete at this point, so leaving here skips just the partials and the node.
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    node.add_parent(a.node(), growth * (1.0 - w));
    node.add_parent(b.node(), value * w / b.v());
    return DualFwd(value, tape.record(node));
}

DualFwd record_clamped_ramp_expr(const DualFwd& x, const DualFwd& a, const DualFwd& b,
                                 const DualFwd& eps, const DualFwd& z) {
    return materialize(sum(
        act(b), quot(prod(larger_of(smaller_of(sum(act(x), prod(con(0.5), act(eps))), act(eps)), act(z)),
                          diff(act(a), act(b))),
                     act(eps))));
}

// The partials are those of a + b - a * b. The caller computes value, which is stored unchecked
// and must match that formula: a = 0.2 and b = 0.5 go with 0.6 and partials 0.5 and 0.8.
DualFwd record_probabilistic_sum_expr(const DualFwd& a, const DualFwd& b, double value) {
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    node.add_parent(a.node(), 1.0 - b.v());
    node.add_parent(b.node(), 1.0 - a.v());
    return DualFwd(value, tape.record(node));
}

// The partials are those of w * (1 - c), and value must be that product: w = 0.4 and c = 0.25 go
// with 0.3, and partials 0.75 and -0.4.
DualFwd record_mul_complement_expr(const DualFwd& w, const DualFwd& c, double value) {
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    node.add_parent(w.node(), 1.0 - c.v());
    node.add_parent(c.node(), -w.v());
    return DualFwd(value, tape.record(node));
}

DualFwd dual_lerp(const DualFwd& a, const DualFwd& b, double t) {
    const double value = a.value() + (b.value() - a.value()) * t;
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    node.add_parent(a.node(), 1.0 - t);
    node.add_parent(b.node(), t);
    return DualFwd(value, tape.record(node));
}

// General form for a value and partials computed elsewhere; partials[i] belongs to operands[i].
DualFwd record_with_partials(double value, std::span<const DualFwd> operands, std::span<const double> partials) {
    // Checked before the recording test, so a mismatch is raised even when no node would be built.
    if (operands.size() != partials.size()) raise_internal_fault("record_with_partials: one partial per operand");
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(value);
    NodeBuilder node(tape);
    for (std::size_t i = 0; i < operands.size(); ++i) {
        // A zero partial would contribute nothing to the sweep, so it costs no edge. NaN compares
        // unequal to zero and is kept. If all partials are zero, a node without parents is still
        // recorded.
        if (partials[i] != 0.0) node.add_parent(operands[i].node(), partials[i]);
    }
    return DualFwd(value, tape.record(node));
}

// w is the derivative of the caller's outer formula with respect to this sum, so a and b both
// receive w.
void push_add_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w) {
    sum(act(a), act(b)).push(node, w);
}

void push_sub_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w) {
    diff(act(a), act(b)).push(node, w);
}

// By the product rule a gets w * b and b gets w * a: with a = 3, b = 5, w = 2 these are 10 and 6.
void push_mul_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w) {
    prod(act(a), act(b)).push(node, w);
}

// a gets w / b and b gets -w * a / b^2: with a = 6, b = 2, w = 1 these are 0.5 and -1.5.
void push_div_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w) {
    quot(act(a), act(b)).push(node, w);
}

void push_div_const_edges(NodeBuilder& node, const DualFwd& x, const Constant& k, double w) {
    quot(act(x), con(k)).push(node, w);
}

// Edges of a - x / k: w for a and -w / k for x.
void push_sub_div_const_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& x, const Constant& k,
                              double w) {
    diff(act(a), quot(act(x), con(k))).push(node, w);
}

void push_mul_mul_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, const DualFwd& c, double w) {
    prod(prod(act(a), act(b)), act(c)).push(node, w);
}

void push_mul_div_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, const DualFwd& c, double w) {
    quot(prod(act(a), act(b)), act(c)).push(node, w);
}

// Edges of (a - b) * c: w * c for a, -w * c for b and w * (a - b) for c.
void push_diff_mul_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, const DualFwd& c, double w) {
    prod(diff(act(a), act(b)), act(c)).push(node, w);
}

void push_add_scaled_edges(NodeBuilder& node, const DualFwd& a, const Constant& k, const DualFwd& b,
                           double w) {
    sum(act(a), prod(con(k), act(b))).push(node, w);
}

// Edges of a * (b - c0): the shift changes a's weight, w * (b - c0), but not b's, which is w * a.
void push_shifted_product_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double c0, double w) {
    prod(act(a), diff(act(b), con(c0))).push(node, w);
}

void push_scale2_edges(NodeBuilder& node, const Constant& k1, const Constant& k2, const DualFwd& x, double w) {
    prod(con(k1), prod(con(k2), act(x))).push(node, w);
}

}  // namespace corvane
