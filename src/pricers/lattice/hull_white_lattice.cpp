#include "pricers/lattice/hull_white_lattice.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace corvane {

namespace {

constexpr double variance_floor = 2.220446049250313e-16;
constexpr double one_sixth = 0.16666666666666666;
constexpr double two_thirds = 0.6666666666666666;

// Nearest integer, halves away from zero, clamped to the 32-bit range; NaN gives 0.
std::int64_t central_node(double ratio) {
    if (std::isnan(ratio)) return 0;
    const double rounded = std::round(ratio);
    const double low = static_cast<double>(std::numeric_limits<std::int32_t>::min());
    const double high = static_cast<double>(std::numeric_limits<std::int32_t>::max());
    return static_cast<std::int64_t>(std::clamp(rounded, low, high));
}

template <class T>
Result<void> branch(std::uint64_t n, double dt, double alpha, const std::vector<T>& variances,
                    HullWhiteLattice<T>& lattice) {
    using std::max;
    using std::sqrt;
    lattice.state_spacing.push_back(sqrt(3.0 * variances[0]));
    lattice.levels.push_back({0});
    const double m = std::exp(-alpha * dt);
    for (std::uint64_t i = 0; i < n; ++i) {
        const T& variance = variances[i];
        if (value_of(variance) <= variance_floor) {
            return CoreError::invalid_value("Hull-White tree requires positive variance on each stochastic interval");
        }
        const T dx = sqrt(3.0 * variance);
        const T previous_dx = lattice.state_spacing.back();
        const T six_variance = 6.0 * variance;
        const T three_variance = 3.0 * variance;
        const T two_dx = 2.0 * dx;
        const std::vector<std::int64_t>& nodes = lattice.levels[i];
        std::vector<LatticeTransition<T>> transitions;
        transitions.reserve(nodes.size());
        std::vector<std::int64_t> next;
        next.reserve(nodes.size() + 2);
        for (const std::int64_t j : nodes) {
            const T mean = m * (previous_dx * static_cast<double>(j));
            const std::int64_t k = central_node(value_of(mean) / value_of(dx));
            const T eta = mean - static_cast<double>(k) * dx;
            const T eta_squared = eta * eta;
            T up = (one_sixth + eta_squared / six_variance) + eta / two_dx;
            T down = (one_sixth + eta_squared / six_variance) - eta / two_dx;
            T middle = two_thirds - eta_squared / three_variance;
            if (value_of(up) < -1e-12 || value_of(down) < -1e-12 || value_of(middle) < -1e-12) {
                return CoreError::invalid_value("Hull-White lattice produced a negative transition probability");
            }
            up = max(up, T(0.0));
            down = max(down, T(0.0));
            middle = max(middle, T(0.0));
            const T total = (middle + down) + up;
            transitions.push_back({k - 1, k, k + 1, down / total, middle / total, up / total});
            // k never decreases along a level, so new targets only ever extend it.
            for (const std::int64_t target : {k - 1, k, k + 1}) {
                if (next.empty() || target > next.back()) next.push_back(target);
            }
        }
        lattice.transitions.push_back(std::move(transitions));
        lattice.levels.push_back(std::move(next));
        lattice.state_spacing.push_back(dx);
    }
    return {};
}

template <class T>
void degenerate(std::uint64_t n, HullWhiteLattice<T>& lattice) {
    lattice.state_spacing.assign(n + 1, T(0.0));
    lattice.levels.assign(n + 1, std::vector<std::int64_t>{0});
    lattice.transitions.assign(n, std::vector<LatticeTransition<T>>{{0, 0, 0, T(0.0), T(1.0), T(0.0)}});
}

template <class T>
Result<void> fit(std::uint64_t n, double dt, const YieldTermStructure<T>& curve, HullWhiteLattice<T>& lattice) {
    using std::exp;
    using std::log;
    lattice.fitted_shift.reserve(n);
    std::vector<T> prices{T(1.0)};  // state prices of the current level, by position
    for (std::uint64_t i = 0; i < n; ++i) {
        const std::vector<std::int64_t>& nodes = lattice.levels[i];
        const T& spacing = lattice.state_spacing[i];
        T sum(0.0);
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            sum = sum + prices[p] * exp((static_cast<double>(-nodes[p]) * dt) * spacing);
        }
        if (i + 1 > 4294967295ull) return CoreError::invalid_value("Bond lattice time index exceeds u32");
        const T discount = CORVANE_TRY(curve.discount_factor_from_time(static_cast<double>(i + 1) * dt));
        if (!(value_of(discount) > 0.0)) {
            return CoreError::invalid_value("Bond lattice requires positive discount factors");
        }
        const T shift = log(sum / discount) / dt;
        lattice.fitted_shift.push_back(shift);

        const std::vector<std::int64_t>& next_nodes = lattice.levels[i + 1];
        const std::int64_t first = next_nodes.front();
        // Dense by node offset; gaps between nodes stay unused.
        std::vector<T> dense(static_cast<std::size_t>(next_nodes.back() - first + 1), T(0.0));
        const std::vector<LatticeTransition<T>>& transitions = lattice.transitions[i];
        for (std::size_t p = 0; p < nodes.size(); ++p) {
            const LatticeTransition<T>& branch = transitions[p];
            const T weight = prices[p] * exp(-(shift + static_cast<double>(nodes[p]) * spacing) * dt);
            T& down = dense[static_cast<std::size_t>(branch.down_node - first)];
            down = down + weight * branch.down_probability;
            T& middle = dense[static_cast<std::size_t>(branch.middle_node - first)];
            middle = middle + weight * branch.middle_probability;
            T& up = dense[static_cast<std::size_t>(branch.up_node - first)];
            up = up + weight * branch.up_probability;
        }
        std::vector<T> next_prices;
        next_prices.reserve(next_nodes.size());
        for (const std::int64_t node : next_nodes) next_prices.push_back(dense[static_cast<std::size_t>(node - first)]);
        prices = std::move(next_prices);
    }
    return {};
}

}  // namespace

template <class T>
Result<HullWhiteLattice<T>> build_hull_white_lattice(std::uint64_t n, double dt, double alpha,
                                                     const std::vector<T>& step_variances,
                                                     const YieldTermStructure<T>& curve) {
    HullWhiteLattice<T> lattice;
    const bool stochastic = std::any_of(step_variances.begin(), step_variances.begin() + static_cast<std::ptrdiff_t>(n),
                                        [](const T& v) { return value_of(v) > variance_floor; });
    if (stochastic) {
        CORVANE_TRY(branch(n, dt, alpha, step_variances, lattice));
    } else {
        degenerate(n, lattice);
    }
    CORVANE_TRY(fit(n, dt, curve, lattice));
    return lattice;
}

template Result<HullWhiteLattice<double>> build_hull_white_lattice<double>(std::uint64_t, double, double,
                                                                           const std::vector<double>&,
                                                                           const YieldTermStructure<double>&);
template Result<HullWhiteLattice<DualFwd>> build_hull_white_lattice<DualFwd>(std::uint64_t, double, double,
                                                                             const std::vector<DualFwd>&,
                                                                             const YieldTermStructure<DualFwd>&);

}  // namespace corvane
