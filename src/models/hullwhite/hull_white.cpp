/*
 * Computes the Gaussian arithmetic of the Hull-White state under a piecewise-constant sigma. One
 * closed-form integral gives the variance over an interval, and the step sequence calls it per
 * grid step until the grid ends or an error is stored. Path simulation needs vol_func set and
 * walks the times in order, carrying the state and the previous time from step to step; the
 * forward rate and the convexity enter the output only, not the state. Formulas that divide by the
 * mean reversion switch to their limit near zero.
 */
#include "models/hullwhite/hull_white.hpp"

#include <algorithm>
#include <cmath>

#include "models/instantaneous_forward.hpp"

namespace corvane {

namespace {

constexpr double small_alpha = 1e-12;
constexpr std::uint64_t max_time_index = std::uint64_t{1} << 32;

}  // namespace

double hull_white_reversion_factor(double a, double tau) {
    if (std::abs(a) < small_alpha) return tau;
    const double x = a * tau;
    if (std::abs(x) < 1e-3) return -std::expm1(-x) / a;
    return (1.0 - std::exp(-x)) / a;
}

// The returned reference points into the schedule's storage, so the nodes must outlive it.
template <class T>
const T& sigma_at(std::span<const SigmaNode<T>> schedule, double t) {
    CORVANE_ASSERT(!schedule.empty(), "sigma schedule is empty");
    if (schedule.front().first > t) return schedule.front().second;
    for (std::size_t k = 1; k < schedule.size(); ++k) {
        // The strict comparison makes a node's sigma apply from its own time on: with nodes at 0
        // and 1, t = 1 yields the second sigma. The first hit is the right one only if the times
        // increase.
        if (schedule[k].first > t) return schedule[k - 1].second;
    }
    return schedule.back().second;
}

// Sums the squared sigmas, each weighted over its segment clipped to [s, t]. With a = 0, nodes (0,
// 0.01) and (1, 0.02), s = 0.5 and t = 2, the weights are 0.5 and 1 and the result is 0.00005 +
// 0.0004 = 0.00045. An empty schedule or t <= s gives zero.
template <class T>
T hull_white_integral(double a, std::span<const SigmaNode<T>> schedule, double s, double t) {
    T total = T(0.0);
    const std::size_t m = schedule.size();
    for (std::size_t k = 0; k < m; ++k) {
        // Segment 0 starts at s itself, so sigma_0 also covers times before node 0.
        const double lo = k == 0 ? s : std::max(s, schedule[k].first);
        const double hi = k + 1 < m ? std::min(t, schedule[k + 1].first) : t;
        if (hi <= lo) continue;
        double w;
        if (std::abs(a) < small_alpha) {
            w = hi - lo;
        } else {
            // The expm1 factor is the variance built up within the segment, the exponential its
            // decay from hi to t.
            w = -std::expm1(-2.0 * a * (hi - lo)) * std::exp(-2.0 * a * (t - hi)) / (2.0 * a);
        }
        const T& sigma = schedule[k].second;
        total = total + (sigma * sigma) * w;
    }
    return total;
}

template <class T>
std::optional<T> HullWhiteStepVariances<T>::next() {
    if (error_ || k_ >= n_steps_) return std::nullopt;
    if (k_ >= max_time_index) {
        error_ = CoreError::invalid_value("Hull-White time index exceeds u32");
        return std::nullopt;
    }
    const double start = static_cast<double>(k_) * dt_;
    ++k_;
    // The upper end is dt + k dt, not (k + 1) dt, so that steps abut exactly.
    return hull_white_integral<T>(a_, schedule_, start, dt_ + start);
}

template <class T>
Result<std::vector<T>> resolve_hull_white_sigma_schedule(double a, std::span<const SigmaNode<T>> schedule,
                                                         std::uint64_t n_steps, double dt) {
    if (schedule.empty()) return CoreError::value_not_set("Resolved Hull-White sigma schedule");
    // The sequence would fail at step 2^32 after computing every step before it;
    // refusing such a grid up front gives the same error without that work.
    if (n_steps > max_time_index) return CoreError::invalid_value("Hull-White time index exceeds u32");
    HullWhiteStepVariances<T> steps(a, schedule, n_steps, dt);
    std::vector<T> variances;
    variances.reserve(static_cast<std::size_t>(n_steps));
    while (std::optional<T> v = steps.next()) variances.push_back(std::move(*v));
    // An empty value from next() means either the end or a failure; only the stored error tells
    // them apart.
    if (steps.error()) return *steps.error();
    return variances;
}

void hull_white_grid_times_fill(const DualFwd& dt, const DualFwd& t0, std::uint64_t first, std::uint64_t last,
                                std::span<DualFwd> buffer) {
    for (std::uint64_t k = first; k < last; ++k) {
        // Each time comes from k directly rather than by adding dt repeatedly, so rounding does
        // not build up along the grid.
        buffer[static_cast<std::size_t>(k - first)] = dt * static_cast<double>(k) + t0;
    }
}

template <class T>
bool schedule_times_not_increasing(std::span<const SigmaNode<T>> nodes) {
    for (std::size_t i = 1; i < nodes.size(); ++i) {
        if (!(nodes[i].first > nodes[i - 1].first)) return true;
    }
    return false;
}

namespace {

// phi(t) - f(0, t), the short rate's convexity under the bank-account measure:
// integral over [0, t] of sigma(s)^2 e^{-a (t - s)} B(t - s), B(u) = (1 - e^{-a u}) / a,
// segment by segment G(t - start) - G(t - end) with G(u) = B(u)^2 / 2; for a
// constant sigma it is sigma^2 / (2 a^2) (1 - e^{-a t})^2.
double short_rate_convexity(double a, std::span<const SigmaNode<double>> schedule, double t) {
    const auto g = [a](double u) {
        const double b = std::abs(a) < small_alpha ? u : -std::expm1(-a * u) / a;
        return 0.5 * b * b;
    };
    double total = 0.0;
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        const double lo = k == 0 ? 0.0 : schedule[k].first;
        const double hi = k + 1 < schedule.size() ? std::min(t, schedule[k + 1].first) : t;
        if (hi <= lo) continue;
        const double sigma = schedule[k].second;
        // With a near 0, a single sigma of 0.01 and t = 2, g(2) - g(0) = 2 and the term is 0.0002.
        total += sigma * sigma * (g(t - lo) - g(t - hi));
    }
    return total;
}

}  // namespace

// The times must not decrease and must start at 0 or later, since a negative dt makes the square
// root NaN. If a forward read fails, the scenario entries already written stay.
Result<void> HullWhite::simulate_path(std::span<const double> times, std::span<const double> draws,
                                      std::span<double> scenario) const {
    if (!vol_func) return CoreError::invalid_value("HullWhite: vol_func not set (calibrate first)");
    const std::span<const SigmaNode<double>> schedule(*vol_func);
    const double a = alpha;
    double x = 0.0;
    double t_prev = 0.0;
    for (std::size_t i = 0; i < times.size(); ++i) {
        const double t = times[i];
        const double dt = t - t_prev;
        const double sigma = sigma_at(schedule, t);
        // Mean reversion moves x by -a x dt and the draw adds its multiple of sigma sqrt(dt). With
        // x = 0.01, a = 0.1, dt = 0.25 and a zero draw, dx is -0.00025.
        const double dx = std::fma(x * (-a), dt, std::sqrt(dt) * (sigma * draws[i]));
        x = x + dx;
        // r = f(0, t) + convexity + x, so that exp(-integral of r) averages to P(0, t).
        const double f = CORVANE_TRY(instantaneous_forward_rate(*curve, t));
        scenario[i] = f + short_rate_convexity(a, schedule, t) + x;
        t_prev = t;
    }
    return {};
}

// The template bodies live in this source file, so another number type needs its own instantiation
// here.
template const double& sigma_at<double>(std::span<const SigmaNode<double>>, double);
template const DualFwd& sigma_at<DualFwd>(std::span<const SigmaNode<DualFwd>>, double);
template double hull_white_integral<double>(double, std::span<const SigmaNode<double>>, double, double);
template DualFwd hull_white_integral<DualFwd>(double, std::span<const SigmaNode<DualFwd>>, double, double);
template class HullWhiteStepVariances<double>;
template class HullWhiteStepVariances<DualFwd>;
template Result<std::vector<double>> resolve_hull_white_sigma_schedule<double>(
    double, std::span<const SigmaNode<double>>, std::uint64_t, double);
template Result<std::vector<DualFwd>> resolve_hull_white_sigma_schedule<DualFwd>(
    double, std::span<const SigmaNode<DualFwd>>, std::uint64_t, double);
template bool schedule_times_not_increasing<double>(std::span<const SigmaNode<double>>);
template bool schedule_times_not_increasing<DualFwd>(std::span<const SigmaNode<DualFwd>>);

}  // namespace corvane
