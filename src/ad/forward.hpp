// DualFwd: the active number. A plain double value plus an optional link to the
// node of the calling thread's tape that recorded it (none: a constant for
// differentiation). Every arithmetic operation computes its value in plain double
// arithmetic and, while the tape records, appends exactly one node holding the
// partial derivatives with respect to its linked operands. Differentiation is
// first order and reverse only: a sweep gives the first derivative of a result
// with respect to every recorded input.
//
// Also here: the recording switch, the mark and the sweeps of the thread's tape.
// Numeric code written once for double and DualFwd uses the operators, the free
// functions exp/log/sqrt/pow/max/min and value_of() below.
#pragma once

#include <cstdint>
#include <span>
#include <utility>
#include <vector>

#include "ad/tape.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

class DualFwd;

// ---- Tape switch, mark and sweeps (all act on the calling thread's tape) ----

// Empties the tape (mark 0) and starts recording.
void start_recording();
// Stops recording; nodes, mark and adjoints stay.
void stop_recording();
// Switches recording back on, keeping what the tape holds: to record a step on
// top of a value that was recorded and left.
void resume_recording();
bool is_recording();
// Creates the calling thread's tape with its first node and adjoint blocks, so that
// the first recorded valuation on the thread does not pay for them.
void prepare_thread_tape();
// Stops the calling thread's tape from recording for its lifetime and switches it
// back on afterwards if it was on, keeping what the tape holds: for reads whose
// results leave as plain numbers and can never be differentiated.
class RecordingPause {
public:
    RecordingPause();
    ~RecordingPause();
    RecordingPause(const RecordingPause&) = delete;
    RecordingPause& operator=(const RecordingPause&) = delete;

private:
    bool was_recording_;
};
// Empties the tape and sets the mark to 0; the switch is unchanged.
void clear_tape();
// As clear_tape, and frees the tape's blocks.
void release_tape();
// The mark becomes the current node count: the nodes below it are the set-up.
void set_tape_mark();
void reset_tape_mark();
// Drops the nodes at and above the mark; blocks stay allocated.
void truncate_tape_to_mark();
// Drops the nodes recorded from `size` on.
void truncate_tape_to(std::size_t size);
std::size_t tape_node_count();
std::size_t tape_mark();
// A fresh leaf while recording; a null link otherwise.
TapeLink new_tape_variable();
// Stores a prepared node while recording; a null link otherwise.
TapeLink record_tape_node(const NodeBuilder& node);
// Reverse sweep from a node: seed 1, propagate from the top down to the mark.
Result<void> backward_from_node(const TapeLink& node);
// d output / d input over the nodes recorded since `input` (Tape::derivative_since);
// 0 for a constant output, NodeNotIndexedInTape for an input without a live node.
Result<double> derivative_since(const DualFwd& output, const DualFwd& input);
// Carries the adjoints accumulated in the set-up segment down to its inputs.
void propagate_adjoints_below_mark();
// As propagate_adjoints_below_mark, spending every adjoint but the leaves' on the
// way (Tape::spend_below_mark): for a caller that reads only leaves afterwards.
void spend_adjoints_below_mark();
// Zeroes the set-up segment's adjoints, for another batch of sweeps over it.
void clear_adjoints_below_mark();
// The set-up segment's adjoints, taken out (Tape::take_adjoints_below_mark), and
// set again for one sweep (Tape::give_adjoints_below_mark).
void take_adjoints_below_mark(NonzeroAdjoints& into);
void give_adjoints_below_mark(std::span<const double> adjoints);
// Tape::add_below_mark on the calling thread's tape.
void add_below_mark(const NodeBuilder& node);
// Whether the number's node is a live leaf of the tape (a variable), whose adjoint
// spend_adjoints_below_mark keeps.
bool is_tape_leaf(const DualFwd& x);

class DualFwd {
public:
    constexpr DualFwd() = default;
    constexpr DualFwd(double constant) : value_(constant) {}  // NOLINT: constants mix freely
    constexpr DualFwd(double value, TapeLink node) : value_(value), node_(node) {}

    // An input to differentiate: a fresh tape leaf while recording, else a constant.
    static DualFwd variable(double value) { return DualFwd(value, new_tape_variable()); }

    double value() const { return value_; }
    double v() const { return value_; }
    TapeLink node() const { return node_; }
    bool has_node() const { return !node_.is_null(); }
    void set_node(TapeLink node) { node_ = node; }
    // Keeps the value and replaces the link by a fresh leaf (none when not recording).
    void register_as_variable() { node_ = new_tape_variable(); }

    // Sweeps back from this number. NodeNotIndexedInTape when it has no live node.
    Result<void> backward() const;
    // The adjoint of this number's node: d(swept result)/d(this).
    Result<double> adjoint() const;

    static inline DualFwd from_add(const DualFwd& a, const DualFwd& b);
    static inline DualFwd from_sub(const DualFwd& a, const DualFwd& b);
    static inline DualFwd from_mul(const DualFwd& a, const DualFwd& b);
    static DualFwd mul(const DualFwd& a, const DualFwd& b) { return from_mul(a, b); }
    static inline DualFwd from_div(const DualFwd& a, const DualFwd& b);
    static DualFwd from_div_const(const DualFwd& x, double k);
    static DualFwd neg(const DualFwd& x);

    // Larger (smaller) operand by v; the first at a tie or when either is NaN picks
    // by the rule a.v >= b.v (a.v <= b.v). Partials 1/0 by strict comparison, both 0
    // at a tie.
    static DualFwd max(const DualFwd& a, const DualFwd& b);
    static DualFwd min(const DualFwd& a, const DualFwd& b);
    // x ^ y as exp(y ln x): a negative base gives NaN.
    static DualFwd pow(const DualFwd& x, const DualFwd& y);
    static DualFwd exp(const DualFwd& x);
    static DualFwd ln(const DualFwd& x);

    void add_assign(const DualFwd& other) { *this = from_add(*this, other); }
    void sub_assign(const DualFwd& other) { *this = from_sub(*this, other); }
    void mul_assign(const DualFwd& other) { *this = from_mul(*this, other); }
    void div_assign(const DualFwd& other) { *this = from_div(*this, other); }
    // self := self + (a * b) / c, one node.
    void add_assign_mul_div(const DualFwd& a, const DualFwd& b, const DualFwd& c);
    // self := self + (a - y / k) * (b - x / k), one node.
    void add_assign_deviation_product(const DualFwd& a, const DualFwd& y, const DualFwd& b,
                                      const DualFwd& x, double k);

    DualFwd& operator+=(const DualFwd& o) { add_assign(o); return *this; }
    DualFwd& operator-=(const DualFwd& o) { sub_assign(o); return *this; }
    DualFwd& operator*=(const DualFwd& o) { mul_assign(o); return *this; }
    DualFwd& operator/=(const DualFwd& o) { div_assign(o); return *this; }

private:
    // One node over the two operands with the given partials (while recording).
    static DualFwd binary(double value, const DualFwd& a, double partial_a, const DualFwd& b,
                          double partial_b) {
        Tape& tape = this_thread_tape();
        if (!tape.recording()) return DualFwd(value);
        NodeBuilder node(tape);
        node.add_parent(a.node_, partial_a);
        node.add_parent(b.node_, partial_b);
        return DualFwd(value, tape.record(node));
    }

    double value_ = 0.0;
    TapeLink node_;
};

inline DualFwd DualFwd::from_add(const DualFwd& a, const DualFwd& b) {
    return binary(a.value_ + b.value_, a, 1.0, b, 1.0);
}

inline DualFwd DualFwd::from_sub(const DualFwd& a, const DualFwd& b) {
    return binary(a.value_ - b.value_, a, 1.0, b, -1.0);
}

inline DualFwd DualFwd::from_mul(const DualFwd& a, const DualFwd& b) {
    return binary(a.value_ * b.value_, a, b.value_, b, a.value_);
}

inline DualFwd DualFwd::from_div(const DualFwd& a, const DualFwd& b) {
    const double bv = b.value_;
    return binary(a.value_ / bv, a, 1.0 / bv, b, -(a.value_ / (bv * bv)));
}

// ---- Operators ----
inline DualFwd operator+(const DualFwd& a, const DualFwd& b) { return DualFwd::from_add(a, b); }
DualFwd operator+(const DualFwd& a, double c);
DualFwd operator+(double c, const DualFwd& b);
inline DualFwd operator-(const DualFwd& a, const DualFwd& b) { return DualFwd::from_sub(a, b); }
DualFwd operator-(const DualFwd& a, double c);
DualFwd operator-(double c, const DualFwd& b);
inline DualFwd operator*(const DualFwd& a, const DualFwd& b) { return DualFwd::from_mul(a, b); }
DualFwd operator*(const DualFwd& a, double k);
DualFwd operator*(double k, const DualFwd& b);
inline DualFwd operator/(const DualFwd& a, const DualFwd& b) { return DualFwd::from_div(a, b); }
DualFwd operator/(const DualFwd& a, double k);
DualFwd operator/(double c, const DualFwd& b);
DualFwd operator-(const DualFwd& x);

// Comparisons look at v alone and record nothing.
inline bool operator<(const DualFwd& a, const DualFwd& b) { return a.v() < b.v(); }
inline bool operator>(const DualFwd& a, const DualFwd& b) { return a.v() > b.v(); }
inline bool operator<=(const DualFwd& a, const DualFwd& b) { return a.v() <= b.v(); }
inline bool operator>=(const DualFwd& a, const DualFwd& b) { return a.v() >= b.v(); }
inline bool operator==(const DualFwd& a, const DualFwd& b) { return a.v() == b.v(); }
inline bool operator!=(const DualFwd& a, const DualFwd& b) { return a.v() != b.v(); }

// ---- Elementary functions (one node each) ----
DualFwd record_exp(const DualFwd& x);
DualFwd record_ln(const DualFwd& x);
DualFwd record_sqrt(const DualFwd& x);
DualFwd record_mul(const DualFwd& a, const DualFwd& b);
// k * x for a constant k.
DualFwd record_scale_expr(double k, const DualFwd& x);
// x ^ p for a plain exponent.
DualFwd record_powf_expr(const DualFwd& x, double p);
// Records the caller's chosen value of max(a, b) / min(a, b) with the 0/1 partials.
DualFwd record_max(double chosen, const DualFwd& a, const DualFwd& b);
DualFwd record_min(double chosen, const DualFwd& a, const DualFwd& b);
inline DualFwd record_max_node(double chosen, const DualFwd& a, const DualFwd& b) {
    return record_max(chosen, a, b);
}
inline DualFwd record_min_node(double chosen, const DualFwd& a, const DualFwd& b) {
    return record_min(chosen, a, b);
}
// Records the caller's value of x ^ y with partials y x^(y-1) and ln(x) x^y.
DualFwd record_pow_node(double value, const DualFwd& x, const DualFwd& y);

inline DualFwd exp(const DualFwd& x) { return record_exp(x); }
inline DualFwd log(const DualFwd& x) { return record_ln(x); }
inline DualFwd sqrt(const DualFwd& x) { return record_sqrt(x); }
inline DualFwd pow(const DualFwd& x, double p) { return record_powf_expr(x, p); }
inline DualFwd pow(const DualFwd& x, const DualFwd& y) { return DualFwd::pow(x, y); }
inline DualFwd max(const DualFwd& a, const DualFwd& b) { return DualFwd::max(a, b); }
inline DualFwd min(const DualFwd& a, const DualFwd& b) { return DualFwd::min(a, b); }

// (time, value) pairs with every value made a fresh tape variable, in order.
std::vector<std::pair<double, DualFwd>> to_tape_variables(const std::vector<std::pair<double, double>>& points);

// The plain value of a number of either kind, for code templated on it.
inline double value_of(double x) { return x; }
inline double value_of(const DualFwd& x) { return x.v(); }
inline std::vector<double> values_of(const std::vector<double>& xs) { return xs; }
inline std::vector<double> values_of(const std::vector<DualFwd>& xs) {
    std::vector<double> plain;
    plain.reserve(xs.size());
    for (const DualFwd& x : xs) plain.push_back(x.v());
    return plain;
}

}  // namespace corvane
