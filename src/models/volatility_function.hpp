// Deterministic volatility functions of time: a constant, or a piecewise-constant
// schedule of (time, value) nodes taking the value of the last node at or before t
// (the first node's value before it, the last node's after it).
#pragma once

#include <utility>
#include <variant>
#include <vector>

namespace corvane {

struct ConstantVolatility {
    double volatility = 0.0;
    double value(double) const { return volatility; }
};

struct PiecewiseConstantVolatility {
    std::vector<std::pair<double, double>> nodes;  // times ascending, at least one node
    double value(double t) const;
};

using VolatilityFunction = std::variant<ConstantVolatility, PiecewiseConstantVolatility>;

inline double volatility_at(const VolatilityFunction& function, double t) {
    return std::visit([t](const auto& f) { return f.value(t); }, function);
}

}  // namespace corvane
