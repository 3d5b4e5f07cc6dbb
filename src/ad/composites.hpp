// Composite operations: the frequent formulas of pricers, curves, models and script
// evaluators, each recorded as ONE tape node whose partials follow the chain rule
// over the formula's shape (left operand first). Letters a, b, c, d, e, s, t, x, y
// are active operands; k, k1..k4 constants (never linked); c0 a plain shift; p a
// plain exponent. Arguments follow the order in which the operands appear
// in the formula.
#pragma once

#include <span>

#include "ad/forward.hpp"

namespace corvane {

using Constant = double;

// a + k*b
DualFwd record_add_scaled(const DualFwd& a, const Constant& k, const DualFwd& b);
// a - k*b
DualFwd record_sub_scaled(const DualFwd& a, const Constant& k, const DualFwd& b);
// (a*b)*c
DualFwd record_mul_mul(const DualFwd& a, const DualFwd& b, const DualFwd& c);
// ((a*b)*c)*d
DualFwd record_product4_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c, const DualFwd& d);
// (a*b)/c
DualFwd record_mul_div_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c);
// ((a*b)*c)/d
DualFwd record_product3_div_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                 const DualFwd& d);
// c + a/b
DualFwd record_add_div_expr(const DualFwd& c, const DualFwd& a, const DualFwd& b);
// c - a/b
DualFwd record_sub_div_expr(const DualFwd& c, const DualFwd& a, const DualFwd& b);
// c + a*b
DualFwd record_add_mul_expr(const DualFwd& c, const DualFwd& a, const DualFwd& b);
// (a + b)*c
DualFwd record_sum_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c);
// (a + b) - c*d
DualFwd record_sum_sub_product_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                    const DualFwd& d);
// a*b - c*d
DualFwd record_product_difference_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                       const DualFwd& d);
// a*b - c
DualFwd record_product_sub_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c);
// k*x - a*b
DualFwd record_scaled_sub_product_expr(const Constant& k, const DualFwd& x, const DualFwd& a,
                                       const DualFwd& b);
// k*(a*b)
DualFwd record_scaled_product_expr(const Constant& k, const DualFwd& a, const DualFwd& b);
// k1*(k2*(a*b))
DualFwd record_scaled2_product_expr(const Constant& k1, const Constant& k2, const DualFwd& a,
                                    const DualFwd& b);
// d + k1*(k2*(b*c))
DualFwd record_add_scaled_product_expr(const DualFwd& d, const Constant& k1, const Constant& k2,
                                       const DualFwd& b, const DualFwd& c);
// a + (k*b)/c
DualFwd record_add_scaled_ratio_expr(const DualFwd& a, const Constant& k, const DualFwd& b,
                                     const DualFwd& c);
// (a - b)*c
DualFwd record_diff_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c);
// a + (b - c)*d
DualFwd record_add_diff_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                 const DualFwd& d);
// (x - k1*(a - b)) - k2*(c - d)
DualFwd record_sub_scaled_diffs_expr(const DualFwd& x, const Constant& k1, const DualFwd& a,
                                     const DualFwd& b, const Constant& k2, const DualFwd& c,
                                     const DualFwd& d);
// (a*(b*c + e))*d
DualFwd record_product_sum_mul_expr(const DualFwd& a, const DualFwd& b, const DualFwd& c,
                                    const DualFwd& e, const DualFwd& d);
// k1*(k2*x)
DualFwd record_scale2_expr(const Constant& k1, const Constant& k2, const DualFwd& x);
// (x - c0)/k
DualFwd record_shift_div_expr(const DualFwd& x, double c0, const Constant& k);
// (a/b - c0)/k
DualFwd record_ratio_shift_div_expr(const DualFwd& a, const DualFwd& b, double c0, const Constant& k);
// k1*(k2*(a*(b - c0)))
DualFwd record_scaled2_shifted_product_expr(const Constant& k1, const Constant& k2,
                                            const DualFwd& a, const DualFwd& b, double c0);
// ((a*(b - c0))*c)*d
DualFwd record_shifted_product4_expr(const DualFwd& a, const DualFwd& b, double c0,
                                     const DualFwd& c, const DualFwd& d);

// sqrt(x/k)
DualFwd record_sqrt_div_const_expr(const DualFwd& x, const Constant& k);
// (ln(a/b) + k*c) - d
DualFwd record_log_ratio_add_expr(const DualFwd& a, const DualFwd& b, const Constant& k,
                                  const DualFwd& c, const DualFwd& d);
// -ln(a/b)/k
DualFwd record_neg_log_ratio_div_expr(const DualFwd& a, const DualFwd& b, const Constant& k);
// (ln(a/b) + k*(c*d))/x
DualFwd record_log_ratio_quotient_expr(const DualFwd& a, const DualFwd& b, const Constant& k,
                                       const DualFwd& c, const DualFwd& d, const DualFwd& x);
// ln(x/k1)/(k2*s) + k3*(k4*t)
DualFwd record_black_d1_expr(const DualFwd& x, const Constant& k1, const Constant& k2,
                             const DualFwd& s, const Constant& k3, const Constant& k4,
                             const DualFwd& t);
// y0 + ((y1 - y0)*(x - x0))/(x1 - x0)
DualFwd record_linear_interp_expr(const DualFwd& x, const DualFwd& x0, const DualFwd& y0,
                                  const DualFwd& x1, const DualFwd& y1);
// y0*exp(((x - x0)/(x1 - x0))*ln(y1/y0))
DualFwd record_log_linear_expr(const DualFwd& x, const DualFwd& x0, const DualFwd& y0,
                               const DualFwd& x1, const DualFwd& y1);
// a*exp(w*l) for a plain weight w and the plain l = ln(b/a) worked out beforehand
// (log-linear interpolation between a and b with the log ratio kept per segment):
// partials exp(w*l)*(1 - w) and value*w/b.
DualFwd record_log_linear_from_log_ratio(const DualFwd& a, const DualFwd& b, double w, double l);
// b + (m*(a - b))/eps with m = max(min(x + 0.5*eps, eps), z); z is the zero of the
// clamp (a constant 0 unless the caller passes an operand).
DualFwd record_clamped_ramp_expr(const DualFwd& x, const DualFwd& a, const DualFwd& b,
                                 const DualFwd& eps, const DualFwd& z = DualFwd(0.0));
// (a + b) - a*b with the caller's value: partials 1 - b and 1 - a.
DualFwd record_probabilistic_sum_expr(const DualFwd& a, const DualFwd& b, double value);
// w*(1 - c) with the caller's value: partials 1 - c and -w.
DualFwd record_mul_complement_expr(const DualFwd& w, const DualFwd& c, double value);
// a + (b - a)*t for a plain t: partials 1 - t and t.
DualFwd dual_lerp(const DualFwd& a, const DualFwd& b, double t);
// A value computed outside the tape (an algorithm with its own reverse pass) as one
// node over its operands with the partials the caller computed, in operand order.
DualFwd record_with_partials(double value, std::span<const DualFwd> operands, std::span<const double> partials);


// Edge builders for code that assembles a node itself: each adds the edges of one
// shape to the node under construction, every partial multiplied by the weight w.
void push_add_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w);              // a + b
void push_sub_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w);              // a - b
void push_mul_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w);              // a*b
void push_div_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double w);              // a/b
void push_div_const_edges(NodeBuilder& node, const DualFwd& x, const Constant& k, double w);       // x/k
void push_sub_div_const_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& x, const Constant& k,
                              double w);                                                           // a - x/k
void push_mul_mul_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, const DualFwd& c,
                        double w);                                                                 // (a*b)*c
void push_mul_div_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, const DualFwd& c,
                        double w);                                                                 // (a*b)/c
void push_diff_mul_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, const DualFwd& c,
                         double w);                                                                // (a - b)*c
void push_add_scaled_edges(NodeBuilder& node, const DualFwd& a, const Constant& k, const DualFwd& b,
                           double w);                                                              // a + k*b
void push_shifted_product_edges(NodeBuilder& node, const DualFwd& a, const DualFwd& b, double c0,
                                double w);                                                         // a*(b - c0)
void push_scale2_edges(NodeBuilder& node, const Constant& k1, const Constant& k2, const DualFwd& x,
                       double w);                                                                  // k1*(k2*x)

}  // namespace corvane
