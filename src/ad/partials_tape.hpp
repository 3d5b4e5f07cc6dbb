// PartialsTape and Traced: a small reverse-mode recorder for plain-number work whose
// derivatives are wanted with respect to a few inputs, kept apart from the thread's
// main tape (which it never touches). The curve bootstrap prices its calibration
// instruments once on Traced numbers and sweeps each residual back to the curve
// nodes: the rows of its Jacobian in one pass instead of finite differences.
//
// A Traced number is a plain value and the index of the node that recorded it on
// the active PartialsTape (none: a constant). While no tape is active, or for
// constants only, operations record nothing and compute exactly what the same
// operations on doubles compute.
#pragma once

#include <cmath>
#include <cstdint>
#include <span>
#include <vector>

namespace corvane {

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

    // Adds seed * d node(out) / d input i into gradient[i], sweeping back from `out`
    // to `first`: every node from `first` on must read only nodes from `first` on
    // and inputs. Leaves the tape's adjoints clean.
    void add_gradient(std::uint32_t out, std::uint32_t first, double seed, std::span<double> gradient);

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

    constexpr Traced() = default;
    constexpr Traced(double value) : v(value) {}  // NOLINT: constants mix freely
    constexpr Traced(double value, std::uint32_t n) : v(value), node(n) {}

    bool traced() const { return node != PartialsTape::none; }
};

inline double value_of(const Traced& x) { return x.v; }

namespace partials_detail {
inline std::uint32_t record(std::uint32_t a, double da) {
    PartialsTape* tape = active_partials_tape();
    return tape == nullptr ? PartialsTape::none : tape->push(a, da);
}
inline std::uint32_t record(std::uint32_t a, double da, std::uint32_t b, double db) {
    PartialsTape* tape = active_partials_tape();
    return tape == nullptr ? PartialsTape::none : tape->push(a, da, b, db);
}
}  // namespace partials_detail

inline Traced operator+(const Traced& a, const Traced& b) {
    return {a.v + b.v, partials_detail::record(a.node, 1.0, b.node, 1.0)};
}
inline Traced operator-(const Traced& a, const Traced& b) {
    return {a.v - b.v, partials_detail::record(a.node, 1.0, b.node, -1.0)};
}
inline Traced operator*(const Traced& a, const Traced& b) {
    return {a.v * b.v, partials_detail::record(a.node, b.v, b.node, a.v)};
}
inline Traced operator/(const Traced& a, const Traced& b) {
    const double q = a.v / b.v;
    return {q, partials_detail::record(a.node, 1.0 / b.v, b.node, -q / b.v)};
}
inline Traced operator-(const Traced& a) { return {-a.v, partials_detail::record(a.node, -1.0)}; }

inline Traced operator+(const Traced& a, double b) { return {a.v + b, a.node}; }
inline Traced operator+(double a, const Traced& b) { return {a + b.v, b.node}; }
inline Traced operator-(const Traced& a, double b) { return {a.v - b, a.node}; }
inline Traced operator-(double a, const Traced& b) { return {a - b.v, partials_detail::record(b.node, -1.0)}; }
inline Traced operator*(const Traced& a, double b) { return {a.v * b, partials_detail::record(a.node, b)}; }
inline Traced operator*(double a, const Traced& b) { return {a * b.v, partials_detail::record(b.node, a)}; }
inline Traced operator/(const Traced& a, double b) { return {a.v / b, partials_detail::record(a.node, 1.0 / b)}; }
inline Traced operator/(double a, const Traced& b) {
    const double q = a / b.v;
    return {q, partials_detail::record(b.node, -q / b.v)};
}

inline Traced& operator+=(Traced& a, const Traced& b) { return a = a + b; }
inline Traced& operator-=(Traced& a, const Traced& b) { return a = a - b; }
inline Traced& operator*=(Traced& a, const Traced& b) { return a = a * b; }
inline Traced& operator/=(Traced& a, const Traced& b) { return a = a / b; }

inline Traced exp(const Traced& x) {
    const double e = std::exp(x.v);
    return {e, partials_detail::record(x.node, e)};
}
inline Traced log(const Traced& x) { return {std::log(x.v), partials_detail::record(x.node, 1.0 / x.v)}; }
inline Traced sqrt(const Traced& x) {
    const double r = std::sqrt(x.v);
    return {r, partials_detail::record(x.node, 0.5 / r)};
}
inline Traced pow(const Traced& x, double p) {
    const double r = std::pow(x.v, p);
    return {r, partials_detail::record(x.node, p * std::pow(x.v, p - 1.0))};
}

}  // namespace corvane
