#include "models/lgm/lgm_step_moments.hpp"

#include <algorithm>
#include <array>
#include <limits>
#include <utility>
#include <vector>

namespace corvane::lgm_moments {

namespace {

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

// The integrands of the set-up's quadratures, each with the numbers it reads beside
// its interval and pace.
enum class Integrand : std::uint32_t { StateMoment, BrownianMoment, MeanPart, DriftCross, DriftOwn, DriftFx };

// integrate(a, b, rate, f), read from `kept` where an earlier call kept it: f is
// `integrand` of `kernel`, `first` and `second`, which with the interval and the pace
// must be every number it reads.
template <class F>
double kept_integral(LgmQuadratures* kept, Integrand integrand, const Kernel& kernel, double first, double second,
                     double a, double b, double rate, const F& f) {
    if (kept == nullptr) return integrate(a, b, rate, f);
    const LgmQuadratures::Key key{
        static_cast<std::uint32_t>(integrand) * 8 + static_cast<std::uint32_t>(kernel.kind),
        {a, b, rate, first, second, kernel.lambda, kernel.upper, kernel.second}};
    if (const std::optional<double> value = kept->find(key)) return *value;
    const double value = integrate(a, b, rate, f);
    kept->keep(key, value);
    return value;
}

// sum_k sigma_k^2 w_k over the nodes of a schedule whose span meets [a, b], w_k the
// integral of e^{2 lambda u} kernel(u) over that part.
DualFwd over_nodes(const std::vector<SigmaNode<DualFwd>>& schedule, double a, double b, double rate, double lambda,
                   const Kernel& kernel, LgmQuadratures* kept) {
    DualFwd total(0.0);
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        const auto [from, to] = node_span(schedule, k);
        const double lower = std::max(a, from);
        const double upper = std::min(b, to);
        if (!(upper > lower)) continue;
        const double weight =
            kept_integral(kept, Integrand::StateMoment, kernel, lambda, 0.0, lower, upper, rate, [&](double u) {
                return alpha_squared_over_sigma_squared(lambda, u) * kernel(u);
            });
        if (weight == 0.0) continue;
        const DualFwd& sigma = schedule[k].second;
        total = total + sigma * sigma * DualFwd(weight);
    }
    return total;
}

// The node of a schedule that applies at u: the first from 0, each later from its time.
std::size_t node_at(const std::vector<SigmaNode<DualFwd>>& schedule, double u) {
    std::size_t k = 0;
    while (k + 1 < schedule.size() && !(u < schedule[k + 1].first)) ++k;
    return k;
}

}  // namespace

Result<DualFwd> IntegralMoments::log_discount(double u) const {
    if (u == 0.0) return DualFwd(0.0);
    return log(CORVANE_TRY(own.curve().discount_factor_from_time(u)));
}

Result<DualFwd> IntegralMoments::mean_part(double t, double upper) const {
    const std::vector<SigmaNode<DualFwd>>& own_sigmas = own.sigma_schedule();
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
        // zeta_part reads node k's span alone of the schedule.
        const auto [from, to] = node_span(own_sigmas, k);
        const Kernel span{Kernel::Kind::One, 0.0, from, to};
        double weight = 0.0;
        for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
            weight += kept_integral(kept, Integrand::MeanPart, span, lambda, 0.0, cuts[c], cuts[c + 1], pace, integrand);
        }
        if (weight == 0.0) continue;
        const DualFwd& sigma = own_sigmas[k].second;
        total = total + sigma * sigma * DualFwd(weight);
    }
    return total;
}

DualFwd IntegralMoments::moment(double t, double upper, const Kernel& kernel) const {
    return over_nodes(state.sigma_schedule(), t, upper, pace, lambda_state, kernel, kept);
}

DualFwd IntegralMoments::brownian_moment(double t, double upper, const Kernel& kernel) const {
    DualFwd total(0.0);
    const std::vector<SigmaNode<DualFwd>>& schedule = state.sigma_schedule();
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        const auto [from, to] = node_span(schedule, k);
        const double lower = std::max(t, from);
        const double end = std::min(upper, to);
        if (!(end > lower)) continue;
        const double weight =
            kept_integral(kept, Integrand::BrownianMoment, kernel, lambda_state, 0.0, lower, end, pace, [&](double u) {
                return (is_small(lambda_state) ? 1.0 : std::exp(lambda_state * u)) * kernel(u);
            });
        if (weight == 0.0) continue;
        total = total + schedule[k].second * DualFwd(weight);
    }
    return total;
}

Result<StepLoadings> step_loadings(const IntegralMoments& moments, double t, double end) {
    const double lambda = moments.lambda;
    StepLoadings step;
    step.shift = CORVANE_TRY(moments.mean_part(t, end));
    step.on_state = big_h_of(lambda, end) - big_h_of(lambda, t);
    step.c0 = moments.moment(t, end, one_kernel);
    const DualFwd c1 = moments.moment(t, end, h_to(lambda, end));
    const DualFwd c2 = moments.moment(t, end, {Kernel::Kind::HToSquared, lambda, end});
    if (step.c0.v() > 0.0) {
        step.on_increment = c1 / step.c0;
        const DualFwd rest = c2 - c1 * step.on_increment;
        if (rest.v() > 0.0) step.on_own = sqrt(rest);
    }
    return step;
}

DualFwd ForeignDrift::integral(double t, double upper, const Kernel& kernel) const {
    const double lambda_f = value_of(foreign.lambda());
    const double lambda_d = value_of(domestic.lambda());
    const double pace = 2.0 * std::max(std::abs(lambda_f), std::abs(lambda_d));
    std::vector<double> cuts{t};
    for (const auto* schedule : {&foreign.sigma_schedule(), &domestic.sigma_schedule()}) {
        for (const SigmaNode<DualFwd>& node : *schedule) {
            if (node.first > t && node.first < upper) cuts.push_back(node.first);
        }
    }
    std::sort(cuts.begin(), cuts.end());
    cuts.push_back(upper);
    const auto growth = [](double lambda, double u) { return is_small(lambda) ? 1.0 : std::exp(lambda * u); };
    DualFwd total(0.0);
    for (std::size_t c = 0; c + 1 < cuts.size(); ++c) {
        const double a = cuts[c];
        const double b = cuts[c + 1];
        if (!(b > a)) continue;
        const double middle = 0.5 * (a + b);
        const DualFwd& sigma_f = foreign.sigma_schedule()[node_at(foreign.sigma_schedule(), middle)].second;
        const DualFwd& sigma_d = domestic.sigma_schedule()[node_at(domestic.sigma_schedule(), middle)].second;
        const double cross =
            rho_fd == 0.0 ? 0.0
                          : kept_integral(kept, Integrand::DriftCross, kernel, lambda_f, lambda_d, a, b, pace,
                                          [&](double u) {
                                              return growth(lambda_f, u) * growth(lambda_d, u) *
                                                     big_h_of(lambda_d, u) * kernel(u);
                                          });
        const double own = kept_integral(kept, Integrand::DriftOwn, kernel, lambda_f, 0.0, a, b, pace, [&](double u) {
            return growth(2.0 * lambda_f, u) * big_h_of(lambda_f, u) * kernel(u);
        });
        const double fx = rho_fx == 0.0 ? 0.0
                                        : kept_integral(kept, Integrand::DriftFx, kernel, lambda_f, 0.0, a, b, pace,
                                                        [&](double u) { return growth(lambda_f, u) * kernel(u); });
        if (cross != 0.0) total = total + DualFwd(rho_fd * cross) * sigma_f * sigma_d;
        total = total - sigma_f * sigma_f * DualFwd(own);
        if (fx != 0.0) total = total - DualFwd(sigma_fx * rho_fx * fx) * sigma_f;
    }
    return total;
}

}  // namespace corvane::lgm_moments
