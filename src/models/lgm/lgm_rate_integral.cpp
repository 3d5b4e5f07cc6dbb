// The integral of a curve's short rate along the LGM paths. With the short rate
// r(u) = f(0, u) + H'(u) (x(u) + H(u) zeta(u)), the integral over a step [t, T] is
//   ln(P(0, t) / P(0, T)) + integral of H' H zeta + x(t) (H(T) - H(t))
//     + integral of alpha(u) (H(T) - H(u)) dW(u) + (a foreign state's drift part),
// whose stochastic part is jointly Gaussian with the state's increment, the integral
// of alpha dW. Each step draws the pair exactly: the integral loads on the state's
// increment and on a normal of its own; an integral wanted at a date inside the step
// loads on both and on a third normal of its date. What every path shares (the
// loadings, the deterministic parts) is recorded once, as active numbers of the
// model's sigmas and curve, so that sensitivities flow through it.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <vector>

#include "ad/expression.hpp"
#include "core/errors/internal_fault.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/simulation/chacha.hpp"

namespace corvane {

namespace {

constexpr double small_lambda = 1e-14;
constexpr double min_step = 1e-14;

bool is_small(double lambda) { return std::abs(lambda) < small_lambda; }

double big_h_of(double lambda, double u) { return is_small(lambda) ? u : -std::expm1(-lambda * u) / lambda; }

// H(T) - H(u), without cancellation for u near T.
double h_between(double lambda, double upper, double u) {
    return is_small(lambda) ? upper - u : std::exp(-lambda * u) * (-std::expm1(-lambda * (upper - u))) / lambda;
}

double alpha_squared_over_sigma_squared(double lambda, double u) {
    return is_small(lambda) ? 1.0 : std::exp(2.0 * lambda * u);
}

// Where node k of a schedule applies: the first node from 0, the last for ever.
template <class Schedule>
std::pair<double, double> node_span(const Schedule& schedule, std::size_t k) {
    const double from = k == 0 ? 0.0 : schedule[k].first;
    const double to = k + 1 < schedule.size() ? schedule[k + 1].first : std::numeric_limits<double>::infinity();
    return {from, to};
}

// Node k's part of zeta(u), over sigma_k^2: the integral of e^{2 lambda v} over its span up to u.
template <class Schedule>
double zeta_part(const Schedule& schedule, double lambda, std::size_t k, double u) {
    const auto [from, to] = node_span(schedule, k);
    const double upper = std::min(u, to);
    if (!(upper > from)) return 0.0;
    if (is_small(lambda)) return upper - from;
    return std::exp(2.0 * lambda * from) * std::expm1(2.0 * lambda * (upper - from)) / (2.0 * lambda);
}

constexpr std::array<double, 8> gauss_nodes{-0.9602898564975363, -0.7966664774136267, -0.5255324099163290,
                                            -0.1834346424956498, 0.1834346424956498,  0.5255324099163290,
                                            0.7966664774136267,  0.9602898564975363};
constexpr std::array<double, 8> gauss_weights{0.1012285362903763, 0.2223810344533745, 0.3137066458778873,
                                              0.3626837833783620, 0.3626837833783620, 0.3137066458778873,
                                              0.2223810344533745, 0.1012285362903763};

// The integral of a smooth f over [a, b], on pieces short against 1 / rate. At most
// `most_pieces`: a mean reversion so fast that more would be needed overflows the
// simulation anyway (the run is then refused), and must not hold the set-up up.
constexpr double most_pieces = 256.0;

template <class F>
double integrate(double a, double b, double rate, const F& f) {
    if (!(b > a)) return 0.0;
    const double longest = 0.25 / std::max(std::abs(rate), 0.25);
    const double wanted = std::ceil((b - a) / longest);
    const std::size_t pieces = wanted >= 1.0 ? static_cast<std::size_t>(std::min(wanted, most_pieces)) : 1;
    const double width = (b - a) / static_cast<double>(pieces);
    double total = 0.0;
    for (std::size_t p = 0; p < pieces; ++p) {
        const double left = a + width * static_cast<double>(p);
        const double half = 0.5 * width;
        double piece = 0.0;
        for (std::size_t g = 0; g < gauss_nodes.size(); ++g) piece += gauss_weights[g] * f(left + half * (1.0 + gauss_nodes[g]));
        total += half * piece;
    }
    return total;
}

// sum_k sigma_k^2 w_k over the nodes of a schedule whose span meets [a, b], w_k the
// integral of `f(u)` over that part (f given node k and u).
template <class F>
DualFwd over_nodes(const std::vector<SigmaNode<DualFwd>>& schedule, double a, double b, double rate, const F& f) {
    DualFwd total(0.0);
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        const auto [from, to] = node_span(schedule, k);
        const double lower = std::max(a, from);
        const double upper = std::min(b, to);
        if (!(upper > lower)) continue;
        const double weight = integrate(lower, upper, rate, [&](double u) { return f(k, u); });
        if (weight == 0.0) continue;
        const DualFwd& sigma = schedule[k].second;
        total = total + sigma * sigma * DualFwd(weight);
    }
    return total;
}

}  // namespace

double LgmMarketModel::keyed_normal(std::uint64_t key, std::uint16_t pair_low, std::uint64_t pair_high,
                                    double sign) const {
    const std::uint64_t keys = step_keys();
    if (normal_table != nullptr && keys > 0 && key < normal_table->steps() * keys) {
        if (const double* row = normal_row(pair_low, pair_high)) {
            return sign * row[normal_table->steps() * keys + key];
        }
    }
    return drawn_keyed_normal(key, pair_low, pair_high, sign);
}

double LgmMarketModel::drawn_keyed_normal(std::uint64_t key, std::uint16_t pair_low, std::uint64_t pair_high,
                                          double sign) const {
    // A counter-based generator, keyed by the model's seed, the path pair and `key`:
    // the Sobol dimensions all serve the steps' own normals (a second scramble of the
    // same coordinate would only be a function of it), and these normals must not
    // move them, whichever integrals a run asks for.
    std::array<std::uint32_t, 8> words{};
    std::uint64_t state = seed ^ 0x5851F42D4C957F2Dull;
    for (std::size_t i = 0; i < words.size(); i += 2) {
        state += 0x9E3779B97F4A7C15ull;
        std::uint64_t z = state;
        z = (z ^ (z >> 30)) * 0xBF58476D1CE4E5B9ull;
        z = (z ^ (z >> 27)) * 0x94D049BB133111EBull;
        z ^= z >> 31;
        words[i] = static_cast<std::uint32_t>(z);
        words[i + 1] = static_cast<std::uint32_t>(z >> 32);
    }
    const std::uint64_t pair = (pair_high << 16) | pair_low;
    const std::array<std::uint32_t, 16> block = chacha_block(words, key, pair, 12);
    const auto open_unit = [](std::uint32_t low, std::uint32_t high) {
        const std::uint64_t bits = ((static_cast<std::uint64_t>(high) << 32) | low) >> 11;
        return (static_cast<double>(bits) + 0.5) * 0x1p-53;
    };
    const double u1 = open_unit(block[0], block[1]);
    const double u2 = open_unit(block[2], block[3]);
    return sign * std::sqrt(-2.0 * std::log(u1)) * std::cos(6.283185307179586 * u2);
}

void LgmMarketModel::integrate_step(std::size_t s, const std::vector<DualFwd>& before,
                                    const std::vector<DualFwd>& after, const std::vector<DualFwd>& drifts,
                                    double dt, std::uint16_t pair_low, std::uint64_t pair_high, double sign,
                                    std::vector<DualFwd>& running, RateIntegrals& integrals,
                                    NormalDraws& draws) const {
    for (std::size_t r = 0; r < integral_plans_.size(); ++r) {
        const IntegralPlan& plan = integral_plans_[r];
        const IntegralStep& step = plan.steps[s];
        if (!step.moves) continue;
        const std::size_t k = plan.state;
        const DualFwd& x = before[k];
        // The state's increment less its drift: the integral of alpha dW over the step.
        const bool drifting = k != 0;
        DualFwd increment = after[k] - x;
        if (drifting) increment = increment - DualFwd(dt) * drifts[k];
        const std::uint64_t own_key = s * step_keys() + factor_key(k);
        const double own =
            step.on_own.v() != 0.0
                ? draws(own_key, [&] { return keyed_normal(own_key, pair_low, pair_high, sign); })
                : 0.0;
        const DualFwd& start = running[r];
        const DualFwd no_drift(0.0);
        const DualFwd& drift = drifting ? drifts[k] : no_drift;
        // start + shift + on_state x + on_increment increment + on_drift drift + on_normal z
        // + on_own w, added in that order: one node. An absent term adds an exact zero.
        const auto integral_to = [&](const DualFwd& shift, double on_state, const DualFwd& on_increment,
                                     double on_drift, const DualFwd& on_normal, double z, const DualFwd& on_own,
                                     double w) {
            using namespace expr;
            return materialize(sum(
                sum(sum(sum(sum(sum(act(start), act(shift)), prod(con(on_state), act(x))),
                            prod(act(on_increment), act(increment))),
                        prod(act(drift), con(drifting ? on_drift : 0.0))),
                    prod(act(on_normal), con(z))),
                prod(act(on_own), con(w))));
        };
        const DualFwd none(0.0);
        for (const IntegralPoint& point : step.points) {
            double keyed = 0.0;
            if (point.on_own.v() != 0.0) {
                const std::uint64_t key =
                    (std::uint64_t{1} << 36) + (static_cast<std::uint64_t>(factor_key(k)) << 20) + point.key;
                keyed = draws(key, [&] { return keyed_normal(key, pair_low, pair_high, sign); });
            }
            integrals.at_points[r][point.point] =
                integral_to(point.shift, point.on_state, point.on_increment, point.on_drift, point.on_step_normal,
                            own, point.on_own, keyed);
        }
        const DualFwd next =
            integral_to(step.shift, step.on_state, step.on_increment, step.on_drift, step.on_own, own, none, 0.0);
        running[r] = next;
    }
}

Result<void> LgmMarketModel::plan_integrated_rates() {
    integral_plans_.clear();
    const std::size_t n_steps = simulation_dates.size();
    CORVANE_ASSERT(times.size() == n_steps + 1, "simulation times out of date with the simulation dates");
    for (const IntegratedRate& rate : integrated_rates) {
        IntegralPlan plan;
        plan.state = state_position(rate.index);
        const LgmRateModel<DualFwd>& own = rate_model_at(rate.index);
        const LgmRateModel<DualFwd>& state = rate_model_at(rate_factors[plan.state]);
        const double lambda = value_of(own.lambda());
        const double lambda_state = value_of(state.lambda());
        const double pace = std::max(std::abs(lambda), std::abs(lambda_state));
        const std::vector<SigmaNode<DualFwd>>& own_sigmas = own.sigma_schedule();
        const std::vector<SigmaNode<DualFwd>>& state_sigmas = state.sigma_schedule();
        const auto log_discount = [&](double u) -> Result<DualFwd> {
            if (u == 0.0) return DualFwd(0.0);
            return log(CORVANE_TRY(own.curve().discount_factor_from_time(u)));
        };
        // The integral's mean part from t to `upper`: ln P(0, t) / P(0, upper) plus the
        // integral of H' H zeta; and the weight of a state drift held over [t, upper].
        const auto mean_part = [&](double t, double upper) -> Result<DualFwd> {
            DualFwd total = CORVANE_TRY(log_discount(t)) - CORVANE_TRY(log_discount(upper));
            // zeta bends at the schedule's times: integrated piece by piece between them.
            std::vector<double> cuts{t};
            for (const SigmaNode<DualFwd>& node : own_sigmas) {
                if (node.first > t && node.first < upper) cuts.push_back(node.first);
            }
            cuts.push_back(upper);
            for (std::size_t k = 0; k < own_sigmas.size(); ++k) {
                const auto integrand = [&](double u) {
                    const double slope = is_small(lambda) ? 1.0 : std::exp(-lambda * u);
                    return slope * big_h_of(lambda, u) * zeta_part(own_sigmas, lambda, k, u);
                };
                double weight = 0.0;
                for (std::size_t c = 0; c + 1 < cuts.size(); ++c) weight += integrate(cuts[c], cuts[c + 1], pace, integrand);
                if (weight == 0.0) continue;
                const DualFwd& sigma = own_sigmas[k].second;
                total = total + sigma * sigma * DualFwd(weight);
            }
            return total;
        };
        const auto drift_weight = [&](double t, double upper) {
            return integrate(t, upper, pace, [&](double u) { return h_between(lambda, upper, u); });
        };
        // The variance of the state's increment over [t, upper] and its covariances.
        const auto moment = [&](double t, double upper, const auto& kernel) {
            return over_nodes(state_sigmas, t, upper, pace, [&](std::size_t, double u) {
                return alpha_squared_over_sigma_squared(lambda_state, u) * kernel(u);
            });
        };

        std::size_t next_point = 0;
        for (std::size_t s = 0; s < n_steps; ++s) {
            IntegralStep step;
            const double t = times[s];
            const double end = times[s + 1];
            if (end - t > min_step) {
                step.moves = true;
                step.shift = CORVANE_TRY(mean_part(t, end));
                step.on_state = big_h_of(lambda, end) - big_h_of(lambda, t);
                step.on_drift = drift_weight(t, end);
                const DualFwd c0 = moment(t, end, [](double) { return 1.0; });
                const DualFwd c1 = moment(t, end, [&](double u) { return h_between(lambda, end, u); });
                const DualFwd c2 = moment(t, end, [&](double u) {
                    const double h = h_between(lambda, end, u);
                    return h * h;
                });
                if (c0.v() > 0.0) {
                    step.on_increment = c1 / c0;
                    const DualFwd rest = c2 - c1 * step.on_increment;
                    if (rest.v() > 0.0) step.on_own = sqrt(rest);
                }
                // The points inside the step.
                for (; next_point < rate.points.size(); ++next_point) {
                    const double at = time_of(rate.points[next_point]);
                    if (!(at < end)) break;
                    IntegralPoint point;
                    point.point = next_point;
                    point.key = static_cast<std::uint64_t>(std::max<std::int64_t>(
                        0, Date::days_between(rate.points[next_point], reference_date)));
                    if (at > t) {
                        point.shift = CORVANE_TRY(mean_part(t, at));
                        point.on_state = big_h_of(lambda, at) - big_h_of(lambda, t);
                        point.on_drift = drift_weight(t, at);
                        const DualFwd k1 = moment(t, at, [&](double u) { return h_between(lambda, at, u); });
                        const DualFwd k12 = moment(t, at, [&](double u) {
                            return h_between(lambda, at, u) * h_between(lambda, end, u);
                        });
                        const DualFwd k2 = moment(t, at, [&](double u) {
                            const double h = h_between(lambda, at, u);
                            return h * h;
                        });
                        if (c0.v() > 0.0) {
                            point.on_increment = k1 / c0;
                            DualFwd rest = k2 - k1 * point.on_increment;
                            if (step.on_own.v() > 0.0) {
                                point.on_step_normal = (k12 - k1 * step.on_increment) / step.on_own;
                                rest = rest - point.on_step_normal * point.on_step_normal;
                            }
                            if (rest.v() > 0.0) point.on_own = sqrt(rest);
                        }
                    }
                    step.points.push_back(std::move(point));
                }
            }
            // A point on the step's end is the integral at the date.
            for (; next_point < rate.points.size() && !(time_of(rate.points[next_point]) > end); ++next_point) {
                plan.on_dates.push_back({next_point, s});
            }
            plan.steps.push_back(std::move(step));
        }
        // Past the last date (no claim reads one there): the last date's integral.
        for (; next_point < rate.points.size(); ++next_point) {
            plan.on_dates.push_back({next_point, n_steps == 0 ? 0 : n_steps - 1});
        }
        integral_plans_.push_back(std::move(plan));
    }
    integrals_planned_ = true;
    return {};
}

}  // namespace corvane
