// Expression records: a small typed tree over active operands and constants whose
// value is formed when the record is built, and which is
// recorded as ONE tape node. The partial stored for an operand is the product of
// the local partials on the path from the root to it (the chain rule), each local
// partial multiplied onto the incoming weight; an operand that occurs twice gets two
// parent edges. Records hold their sub-records, and an operand's value and link, by
// value: a record may be kept in a variable and materialised later.
#pragma once

#include <cmath>

#include "ad/forward.hpp"

namespace corvane::expr {

// An active operand (linked or not).
struct Act {
    TapeLink link;
    double value;
    explicit Act(const DualFwd& operand) : link(operand.node()), value(operand.value()) {}
    void push(NodeBuilder& node, double w) const { node.add_parent(link, w); }
};

// A constant: never linked.
struct Con {
    double value;
    explicit Con(double k) : value(k) {}
    void push(NodeBuilder&, double) const {}
};

template <class A, class B>
struct Sum {
    A a;
    B b;
    double value;
    Sum(const A& a_, const B& b_) : a(a_), b(b_), value(a.value + b.value) {}
    void push(NodeBuilder& n, double w) const {
        a.push(n, 1.0 * w);
        b.push(n, 1.0 * w);
    }
};

template <class A, class B>
struct Diff {
    A a;
    B b;
    double value;
    Diff(const A& a_, const B& b_) : a(a_), b(b_), value(a.value - b.value) {}
    void push(NodeBuilder& n, double w) const {
        a.push(n, 1.0 * w);
        b.push(n, -1.0 * w);
    }
};

template <class A, class B>
struct Prod {
    A a;
    B b;
    double value;
    Prod(const A& a_, const B& b_) : a(a_), b(b_), value(a.value * b.value) {}
    void push(NodeBuilder& n, double w) const {
        a.push(n, b.value * w);
        b.push(n, a.value * w);
    }
};

template <class A, class B>
struct Quot {
    A a;
    B b;
    double value;
    Quot(const A& a_, const B& b_) : a(a_), b(b_), value(a.value / b.value) {}
    void push(NodeBuilder& n, double w) const {
        a.push(n, (1.0 / b.value) * w);
        b.push(n, -(a.value / (b.value * b.value)) * w);
    }
};

template <class A>
struct Neg {
    A a;
    double value;
    explicit Neg(const A& a_) : a(a_), value(-a.value) {}
    void push(NodeBuilder& n, double w) const { a.push(n, -1.0 * w); }
};

template <class A>
struct Exp {
    A a;
    double value;
    explicit Exp(const A& a_) : a(a_), value(std::exp(a.value)) {}
    void push(NodeBuilder& n, double w) const { a.push(n, value * w); }
};

template <class A>
struct Ln {
    A a;
    double value;
    explicit Ln(const A& a_) : a(a_), value(std::log(a.value)) {}
    void push(NodeBuilder& n, double w) const { a.push(n, (1.0 / a.value) * w); }
};

template <class A>
struct Sqrt {
    A a;
    double value;
    explicit Sqrt(const A& a_) : a(a_), value(std::sqrt(a.value)) {}
    void push(NodeBuilder& n, double w) const { a.push(n, (0.5 / value) * w); }
};

template <class A>
struct Powf {
    A a;
    double p;
    double value;
    Powf(const A& a_, double p_) : a(a_), p(p_), value(std::exp(std::log(a.value) * p_)) {}
    void push(NodeBuilder& n, double w) const {
        a.push(n, (p * std::exp((p - 1.0) * std::log(a.value))) * w);
    }
};

// Selection of a caller-chosen value between two operands with 0/1 partials by
// strict comparison of v; `larger` picks the max rule, otherwise the min rule.
template <class A, class B>
struct Select {
    A a;
    B b;
    bool larger;
    double value;
    Select(const A& a_, const B& b_, bool larger_, double chosen)
        : a(a_), b(b_), larger(larger_), value(chosen) {}
    void push(NodeBuilder& n, double w) const {
        const bool pick_a = larger ? b.value < a.value : a.value < b.value;
        const bool pick_b = larger ? a.value < b.value : b.value < a.value;
        a.push(n, (pick_a ? 1.0 : 0.0) * w);
        b.push(n, (pick_b ? 1.0 : 0.0) * w);
    }
};

inline Act act(const DualFwd& x) { return Act(x); }
inline Con con(double k) { return Con(k); }
template <class A, class B> Sum<A, B> sum(const A& a, const B& b) { return {a, b}; }
template <class A, class B> Diff<A, B> diff(const A& a, const B& b) { return {a, b}; }
template <class A, class B> Prod<A, B> prod(const A& a, const B& b) { return {a, b}; }
template <class A, class B> Quot<A, B> quot(const A& a, const B& b) { return {a, b}; }
template <class A> Neg<A> neg(const A& a) { return Neg<A>(a); }
template <class A> Exp<A> exp_of(const A& a) { return Exp<A>(a); }
template <class A> Ln<A> ln_of(const A& a) { return Ln<A>(a); }
template <class A> Sqrt<A> sqrt_of(const A& a) { return Sqrt<A>(a); }
template <class A> Powf<A> powf_of(const A& a, double p) { return {a, p}; }
template <class A, class B> Select<A, B> max_of(const A& a, const B& b, double chosen) {
    return {a, b, true, chosen};
}
template <class A, class B> Select<A, B> min_of(const A& a, const B& b, double chosen) {
    return {a, b, false, chosen};
}

// Records the expression as one node (while the tape records) and returns its value
// with the node's link.
template <class E>
DualFwd materialize(const E& e) {
    Tape& tape = this_thread_tape();
    if (!tape.recording()) return DualFwd(e.value);
    NodeBuilder node(tape);
    e.push(node, 1.0);
    return DualFwd(e.value, tape.record(node));
}

}  // namespace corvane::expr
