// PartialsTape and Traced: a small reverse-mode recorder for plain-number work whose
// derivatives are wanted with respect to a few inputs, kept apart from the thread's
// main tape (which it never touches). The curve bootstrap prices its calibration
// instruments once on Traced numbers and sweeps each residual back to the curve
// nodes: the rows of its Jacobian in one pass instead of finite differences.
//
// A Traced number is a plain value, the index of the node that recorded it on the
// active PartialsTape (none: a constant) and the generation that node belongs to.
// A number recorded before a reset, or on another tape, is stale: it acts as a
// constant in new records and its gradient is refused. While no tape is active, or
// for constants only, operations record nothing and compute exactly what the same
// operations on doubles compute.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

#include "foundation/errors/result.hpp"

namespace corvane {

struct Traced;

class PartialsTape {
public:
    static constexpr std::uint32_t none = UINT32_MAX;

    struct Edge {
        std::uint32_t parent;
        double partial;
    };

    // Forgets every node; nodes 0 .. inputs - 1 become the inputs.
    void reset(std::size_t inputs);
    std::size_t inputs() const { return inputs_; }
    // New at every reset, unique among all tapes: a node number is only meaningful
    // with the generation it was recorded in.
    std::uint64_t generation() const { return generation_; }
    std::uint32_t size() const { return static_cast<std::uint32_t>(nodes_.size()); }

    // A node reading the given parents (edges to `none` are dropped); `none` when
    // every parent is `none`.
    std::uint32_t push(std::uint32_t a, double da) {
        if (a == none) return none;
        return add({a, da}, {none, 0.0});
    }
    std::uint32_t push(std::uint32_t a, double da, std::uint32_t b, double db) {
        if (a == none) return push(b, db);
        if (b == none) return push(a, da);
        return add({a, da}, {b, db});
    }
    std::uint32_t push(std::span<const Edge> edges);

    // The number `value` recorded by `node` of this generation (a constant for `none`).
    Traced traced(double value, std::uint32_t node) const;
    // The node of `x` on this tape: `none` for a constant and for a stale number.
    std::uint32_t live_node(const Traced& x) const;

    // Adds seed * d out / d input i into gradient[i], sweeping back from `out`'s node
    // to `first`: every node from `first` on must read only nodes from `first` on
    // and inputs. Leaves the tape's adjoints clean. A constant adds nothing; a stale
    // number is refused with NodeNotIndexedInTape.
    Result<void> add_gradient(const Traced& out, std::uint32_t first, double seed, std::span<double> gradient);

private:
    struct Node {
        std::uint32_t first_edge;
        std::uint32_t edge_count;
    };
    std::uint32_t add(Edge a, Edge b);

    std::vector<Node> nodes_;
    std::vector<Edge> edges_;
    std::vector<double> adjoints_;
    std::size_t inputs_ = 0;
    std::uint64_t generation_ = 0;
};

// The tape that operations on Traced numbers of the calling thread record on
// (null: none).
PartialsTape*& active_partials_tape();

// Makes a tape active for the lifetime of the guard.
class PartialsRecording {
public:
    explicit PartialsRecording(PartialsTape& tape) : previous_(active_partials_tape()) {
        active_partials_tape() = &tape;
    }
    ~PartialsRecording() { active_partials_tape() = previous_; }
    PartialsRecording(const PartialsRecording&) = delete;
    PartialsRecording& operator=(const PartialsRecording&) = delete;

private:
    PartialsTape* previous_;
};

struct Traced {
    double v = 0.0;
    std::uint32_t node = PartialsTape::none;
    // The low bits of the generation that recorded `node`: 16 bytes in all, so a
    // number passes in registers; two generations 2^32 resets apart are taken alike.
    std::uint32_t generation = 0;

    constexpr Traced() = default;
    constexpr Traced(double value) : v(value) {}  // NOLINT: constants mix freely

    bool traced() const { return node != PartialsTape::none; }
};
static_assert(sizeof(Traced) == 16);

inline Traced PartialsTape::traced(double value, std::uint32_t node) const {
    Traced x(value);
    if (node != none) {
        x.node = node;
        x.generation = static_cast<std::uint32_t>(generation_);
    }
    return x;
}

inline std::uint32_t PartialsTape::live_node(const Traced& x) const {
    return x.generation == static_cast<std::uint32_t>(generation_) ? x.node : none;
}

inline double value_of(const Traced& x) { return x.v; }

namespace partials_detail {
// `value` recorded on the active tape as reading a (and b) with the given partials.
inline Traced record(double value, const Traced& a, double da) {
    PartialsTape* tape = active_partials_tape();
    if (tape == nullptr) return Traced(value);
    return tape->traced(value, tape->push(tape->live_node(a), da));
}
inline Traced record(double value, const Traced& a, double da, const Traced& b, double db) {
    PartialsTape* tape = active_partials_tape();
    if (tape == nullptr) return Traced(value);
    return tape->traced(value, tape->push(tape->live_node(a), da, tape->live_node(b), db));
}
}  // namespace partials_detail

// `value` on the node of x, with x's partials (a constant when x is one).
inline Traced on_node_of(const Traced& x, double value) {
    Traced r = x;
    r.v = value;
    return r;
}

inline Traced operator+(const Traced& a, const Traced& b) {
    return partials_detail::record(a.v + b.v, a, 1.0, b, 1.0);
}
inline Traced operator-(const Traced& a, const Traced& b) {
    return partials_detail::record(a.v - b.v, a, 1.0, b, -1.0);
}
inline Traced operator*(const Traced& a, const Traced& b) {
    return partials_detail::record(a.v * b.v, a, b.v, b, a.v);
}
inline Traced operator/(const Traced& a, const Traced& b) {
    const double q = a.v / b.v;
    return partials_detail::record(q, a, 1.0 / b.v, b, -q / b.v);
}
inline Traced operator-(const Traced& a) { return partials_detail::record(-a.v, a, -1.0); }

inline Traced operator+(const Traced& a, double b) { return on_node_of(a, a.v + b); }
inline Traced operator+(double a, const Traced& b) { return on_node_of(b, a + b.v); }
inline Traced operator-(const Traced& a, double b) { return on_node_of(a, a.v - b); }
inline Traced operator-(double a, const Traced& b) { return partials_detail::record(a - b.v, b, -1.0); }
inline Traced operator*(const Traced& a, double b) { return partials_detail::record(a.v * b, a, b); }
inline Traced operator*(double a, const Traced& b) { return partials_detail::record(a * b.v, b, a); }
inline Traced operator/(const Traced& a, double b) { return partials_detail::record(a.v / b, a, 1.0 / b); }
inline Traced operator/(double a, const Traced& b) {
    const double q = a / b.v;
    return partials_detail::record(q, b, -q / b.v);
}

inline Traced& operator+=(Traced& a, const Traced& b) { return a = a + b; }
inline Traced& operator-=(Traced& a, const Traced& b) { return a = a - b; }
inline Traced& operator*=(Traced& a, const Traced& b) { return a = a * b; }
inline Traced& operator/=(Traced& a, const Traced& b) { return a = a / b; }

inline Traced exp(const Traced& x) {
    const double e = std::exp(x.v);
    return partials_detail::record(e, x, e);
}
inline Traced log(const Traced& x) { return partials_detail::record(std::log(x.v), x, 1.0 / x.v); }
inline Traced sqrt(const Traced& x) {
    const double r = std::sqrt(x.v);
    return partials_detail::record(r, x, 0.5 / r);
}
inline Traced pow(const Traced& x, double p) {
    const double r = std::pow(x.v, p);
    return partials_detail::record(r, x, p * std::pow(x.v, p - 1.0));
}

}  // namespace corvane
