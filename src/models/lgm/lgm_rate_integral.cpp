// The integral of a curve's short rate along the LGM paths. With the short rate
// r(u) = f(0, u) + H'(u) (x(u) + H(u) zeta(u)), the integral over a step [t, T] is
//   ln(P(0, t) / P(0, T)) + integral of H' H zeta + x(t) (H(T) - H(t))
//     + integral of alpha(u) (H(T) - H(u)) dW(u) + (a foreign state's drift part),
// whose stochastic part is jointly Gaussian with the state's increment, the integral
// of alpha dW. Each step draws the pair exactly: the integral loads on the state's
// increment and on a normal of its own; an integral wanted at a date inside the step
// loads on both and on a third normal of its date. What every path shares (the
// loadings, the deterministic parts) is recorded once, as active numbers of the
// model's sigmas and curve, so that sensitivities flow through it. A foreign rate
// state's drift is deterministic: the state and its integrals take its exact integral
// over the step. The FX steps are planned here too, from the same integrals.
#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <span>
#include <vector>

#include "ad/expression.hpp"
#include "core/errors/internal_fault.hpp"
#include "models/lgm/lgm_market_model.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

namespace {

bool is_small(double lambda) { return std::abs(lambda) < lgm_small_lambda; }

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

// The kernels the moments integrate, named so that their quadratures can be kept.
struct Kernel {
    enum class Kind : std::uint32_t { One, HTo, HToTimesHTo, HToSquared, BigH };
    Kind kind = Kind::One;
    double lambda = 0.0;
    double upper = 0.0;   // H(upper) - H(u)
    double second = 0.0;  // HToTimesHTo: times H(second) - H(u)

    double operator()(double u) const {
        switch (kind) {
        case Kind::One: return 1.0;
        case Kind::HTo: return h_between(lambda, upper, u);
        case Kind::HToTimesHTo: return h_between(lambda, upper, u) * h_between(lambda, second, u);
        case Kind::HToSquared: {
            const double h = h_between(lambda, upper, u);
            return h * h;
        }
        case Kind::BigH: return big_h_of(lambda, u);
        }
        return 0.0;
    }
};

constexpr Kernel one_kernel{};
Kernel h_to(double lambda, double upper) { return {Kernel::Kind::HTo, lambda, upper}; }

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

// The moments over a step of the integral of the short rate of `own` (its curve,
// lambda and sigmas) on the rate state of `state` (its lambda and sigmas).
struct IntegralMoments {
    const LgmRateModel<DualFwd>& own;
    const LgmRateModel<DualFwd>& state;
    LgmQuadratures* kept = nullptr;
    double lambda = value_of(own.lambda());
    double lambda_state = value_of(state.lambda());
    double pace = std::max(std::abs(lambda), std::abs(lambda_state));

    Result<DualFwd> log_discount(double u) const {
        if (u == 0.0) return DualFwd(0.0);
        return log(CORVANE_TRY(own.curve().discount_factor_from_time(u)));
    }
    // The integral's mean part from t to `upper`: ln P(0, t) / P(0, upper) plus the
    // integral of H' H zeta.
    Result<DualFwd> mean_part(double t, double upper) const {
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
    // The covariance of the state's increment over [t, upper] with the integral of
    // kernel(u) alpha(u) dW: the integral of alpha^2 kernel.
    DualFwd moment(double t, double upper, const Kernel& kernel) const {
        return over_nodes(state.sigma_schedule(), t, upper, pace, lambda_state, kernel, kept);
    }
    // The covariance of the state's Brownian increment over [t, upper] with the
    // integral of kernel(u) alpha(u) dW: the integral of alpha kernel.
    DualFwd brownian_moment(double t, double upper, const Kernel& kernel) const {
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
};

// What a step's integral is made of: its mean part, its weight on the state at the
// step's start, the state increment's variance c0 and its
// covariance c1 with the integral, and the integral's loadings on the increment and
// on a normal of its own.
struct StepLoadings {
    DualFwd shift;
    double on_state = 0.0;
    DualFwd c0;
    DualFwd on_increment;
    DualFwd on_own;
};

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

// The node of a schedule that applies at u: the first from 0, each later from its time.
std::size_t node_at(const std::vector<SigmaNode<DualFwd>>& schedule, double u) {
    std::size_t k = 0;
    while (k + 1 < schedule.size() && !(u < schedule[k + 1].first)) ++k;
    return k;
}

// The drift of a foreign rate state under the domestic measure, mu(u) = rho_fd
// alpha_f alpha_d H_d - alpha_f^2 H_f - sigma_fx rho_fx alpha_f: deterministic, so
// that a step takes its integral exactly rather than its value at the step's start.
struct ForeignDrift {
    const LgmRateModel<DualFwd>& foreign;
    const LgmRateModel<DualFwd>& domestic;
    double sigma_fx = 0.0;
    double rho_fx = 0.0;
    double rho_fd = 0.0;
    LgmQuadratures* kept = nullptr;

    // The integral of kernel(u) mu(u) over [t, upper], piece by piece between the
    // nodes of both schedules.
    DualFwd integral(double t, double upper, const Kernel& kernel) const {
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
};

}  // namespace

DualFwd LgmMarketModel::foreign_drift_integral(std::size_t j, double t, double upper, const LgmRateModel<DualFwd>* own,
                                               LgmQuadratures* kept) const {
    if (j == 0 || !(upper > t)) return DualFwd(0.0);
    // The FX factor whose foreign state this is (its volatility and correlations).
    for (std::size_t k = 0; k < core_.factors.fx.size(); ++k) {
        const Result<std::size_t> position = core_.fx_rate_factor(k);
        if (!position.ok() || *position != j) continue;
        const std::size_t q = core_.factors.rates.size() + k;
        const ForeignDrift drift{core_.rate_model_at(core_.factors.rates[j]), core_.rate_model_at(core_.factors.rates[0]),
                                 core_.description.fx_models().at(core_.factors.fx[k]).fx_vol.v(), core_.correlation_values[j][q],
                                 core_.correlation_values[j][0], kept};
        if (own == nullptr) return drift.integral(t, upper, one_kernel);
        return drift.integral(t, upper, h_to(value_of(own->lambda()), upper));
    }
    return DualFwd(0.0);
}

void LgmMarketModel::integrate_step(std::size_t s, double dt, LgmPathState& path) const {
    const std::vector<DualFwd>& before = path.states_before;
    const std::vector<DualFwd>& after = path.rate_states;
    const std::vector<DualFwd>& drifts = path.state_drifts;
    std::vector<DualFwd>& running = path.running_integrals;
    RateIntegrals& integrals = *path.outputs.integrals;
    LgmPlannedValues* const deferred = path.deferred;
    for (std::size_t r = 0; r < steps_->integrals.size(); ++r) {
        if (!steps_->integral_moves(r, s)) continue;
        const LgmIntegralPlan& plan = steps_->integrals[r];
        const LgmIntegralStep& step = plan.steps[s];
        const std::size_t k = plan.state;
        const DualFwd& x = before[k];
        // The state's increment less its drift, the integral of alpha dW over the step,
        // enters each integral's own node: (x(T) - x(t)) - drift dt.
        const bool drifting = k != 0;
        const DualFwd& after_step = after[k];
        const DualFwd no_drift(0.0);
        const DualFwd& drift = drifting ? drifts[k] : no_drift;
        const bool drift_compared = k >= steps_->drift_compared.size() || steps_->drift_compared[k];
        const std::uint64_t own_key = lgm_normals::own_key(lgm_normals::step_ordinal(s, core_.step_keys(), core_.factor_key(k)));
        const double own = step.on_own.v() != 0.0 ? path_keyed_normal(path, own_key) : 0.0;
        const DualFwd& start = running[r];
        // start + shift + on_state x + on_increment increment + on_normal z + on_own w,
        // added in that order: one node. An absent term adds an exact zero. A foreign
        // state's drift is deterministic: its part is in the shift.
        const double drift_step = drifting ? dt : 0.0;
        Tape& tape = this_thread_tape();
        const auto integral_to = [&](const DualFwd& shift, double on_state, const DualFwd& on_increment,
                                     const DualFwd& on_normal, double z, const DualFwd& on_own, double w,
                                     std::uint32_t inputs) {
            if (deferred == nullptr || !tape.recording()) {
                using namespace expr;
                const auto increment = diff(diff(act(after_step), act(x)), prod(con(drift_step), act(drift)));
                return materialize(sum(sum(sum(sum(sum(act(start), act(shift)), prod(con(on_state), act(x))),
                                               prod(act(on_increment), increment)),
                                           prod(act(on_normal), con(z))),
                                       prod(act(on_own), con(w))));
            }
            // The same value, formed in plain numbers in the record's order; the path's
            // operands as edges, the step's inputs deferred (a drift the plan did not
            // make as an edge too).
            const double increment = (after_step.v() - x.v()) - drift_step * drift.v();
            const double value =
                ((((start.v() + shift.v()) + on_state * x.v()) + on_increment.v() * increment) + on_normal.v() * z) +
                on_own.v() * w;
            NodeBuilder node(tape);
            node.add_parent(start.node(), 1.0);
            node.add_parent(x.node(), on_state - on_increment.v());
            node.add_parent(after_step.node(), on_increment.v());
            std::array<double, integral_inputs> partials{1.0, increment, -(drift_step * on_increment.v()), z, w};
            CORVANE_ASSERT(inputs + integral_inputs <= steps_->step_inputs.size(),
                           "an integral beyond the planned step inputs");
            if (drift_compared && drift.node() != steps_->step_inputs[inputs + 2].node()) {
                node.add_parent(drift.node(), partials[2]);
                partials[2] = 0.0;
            }
            return record_step_node(tape, node, value, 1.0, inputs, partials, {}, deferred);
        };
        const DualFwd none(0.0);
        for (const LgmIntegralPoint& point : step.points) {
            double keyed = 0.0;
            if (point.on_own.v() != 0.0) {
                keyed = path_point_normal(path, lgm_normals::date_key(core_.factor_key(k), point.day));
            }
            integrals.at_points[r][point.point] =
                integral_to(point.shift, point.on_state, point.on_increment, point.on_step_normal, own,
                            point.on_own, keyed, point.inputs);
        }
        const DualFwd next =
            integral_to(step.shift, step.on_state, step.on_increment, step.on_own, own, none, 0.0, step.inputs);
        running[r] = next;
    }
}

Result<LgmStepPlan> LgmMarketModel::plan_integrated_rates(std::vector<IntegratedRate> rates) const {
    return plan_steps(std::move(rates), nullptr);
}

Result<LgmStepPlan> LgmMarketModel::plan_integrated_rates(std::vector<IntegratedRate> rates,
                                                          LgmQuadratures& kept) const {
    return plan_steps(std::move(rates), &kept);
}

Result<LgmStepPlan> LgmMarketModel::plan_steps(std::vector<IntegratedRate> rates, LgmQuadratures* kept) const {
    LgmStepPlan steps;
    steps.rates = std::move(rates);
    const std::size_t n_steps = core_.simulation_dates.size();
    CORVANE_ASSERT(core_.times.size() == n_steps + 1, "simulation times out of date with the simulation dates");
    CORVANE_ASSERT(core_.step_keys() <= lgm_normals::key_limit &&
                       lgm_normals::step_ordinal(n_steps, core_.step_keys(), 0) <= lgm_normals::ordinal_limit,
                   "LGM normals' keys beyond their range");
    for (const IntegratedRate& rate : steps.rates) steps.integrals.push_back(CORVANE_TRY(plan_integral(rate, kept)));
    steps.integrals_planned = true;
    // A path steps each factor up to its reach alone: a drift or FX step past it
    // would be set-up that no path reads.
    CORVANE_TRY(plan_factor_reach(steps));
    steps.point_keys = drawn_point_keys(steps);
    CORVANE_TRY(plan_state_steps(steps, kept));
    gather_step_inputs(steps);
    // A path steps each FX factor's foreign state with its planned drift on every date
    // an FX step or an integral reads it (a state's reach covers every FX step's and
    // its integrals'), and the domestic drift is 0 there and in the plan: only another
    // rate state's drift is compared.
    steps.drift_compared.assign(core_.factors.rates.size(), true);
    if (!steps.drift_compared.empty()) steps.drift_compared[0] = false;
    for (std::size_t k = 0; k < core_.factors.fx.size(); ++k) steps.drift_compared[CORVANE_TRY(core_.fx_rate_factor(k))] = false;
    steps.fx_steps_planned = true;
    return steps;
}

Result<LgmIntegralPlan> LgmMarketModel::plan_integral(const IntegratedRate& rate, LgmQuadratures* kept) const {
    const std::size_t n_steps = core_.simulation_dates.size();
    LgmIntegralPlan plan;
    plan.state = core_.state_position(rate.index);
    const LgmRateModel<DualFwd>& own = core_.rate_model_at(rate.index);
    const LgmRateModel<DualFwd>& state = core_.rate_model_at(core_.factors.rates[plan.state]);
    const IntegralMoments moments{own, state, kept};
    const double lambda = moments.lambda;
    const auto mean_part = [&](double t, double upper) { return moments.mean_part(t, upper); };
    const auto moment = [&](double t, double upper, const Kernel& kernel) { return moments.moment(t, upper, kernel); };

    std::size_t next_point = 0;
    for (std::size_t s = 0; s < n_steps; ++s) {
        LgmIntegralStep step;
        const double t = core_.times[s];
        const double end = core_.times[s + 1];
        if (core_.steps_over(s)) {
            step.moves = true;
            const StepLoadings loadings = CORVANE_TRY(step_loadings(moments, t, end));
            // A foreign state's drift is deterministic: its part of the integral is in the shift.
            step.shift = plan.state == 0 ? loadings.shift
                                         : loadings.shift + foreign_drift_integral(plan.state, t, end, &own, kept);
            step.on_state = loadings.on_state;
            step.on_increment = loadings.on_increment;
            step.on_own = loadings.on_own;
            const DualFwd& c0 = loadings.c0;
            // The points inside the step.
            for (; next_point < rate.points.size(); ++next_point) {
                const double at = core_.time_of(rate.points[next_point]);
                if (!(at < end)) break;
                LgmIntegralPoint point;
                point.point = next_point;
                const Date date = rate.points[next_point];
                const std::optional<std::uint64_t> day =
                    lgm_normals::date_day(Date::days_between(date, core_.reference_date()));
                if (!day) {
                    return CoreError::invalid_value("Rate integral date " + date.to_string() +
                                                    " lies 2^20 days or more after the reference date " +
                                                    core_.reference_date().to_string());
                }
                point.day = *day;
                if (at > t) {
                    point.shift = CORVANE_TRY(mean_part(t, at));
                    if (plan.state != 0) point.shift = point.shift + foreign_drift_integral(plan.state, t, at, &own, kept);
                    point.on_state = big_h_of(lambda, at) - big_h_of(lambda, t);
                    const DualFwd k1 = moment(t, at, h_to(lambda, at));
                    const DualFwd k12 = moment(t, at, {Kernel::Kind::HToTimesHTo, lambda, at, end});
                    const DualFwd k2 = moment(t, at, {Kernel::Kind::HToSquared, lambda, at});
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
        for (; next_point < rate.points.size() && !(core_.time_of(rate.points[next_point]) > end); ++next_point) {
            plan.on_dates.push_back({next_point, s});
        }
        plan.steps.push_back(std::move(step));
    }
    // Past the last date (no claim reads one there): the last date's integral.
    for (; next_point < rate.points.size(); ++next_point) {
        plan.on_dates.push_back({next_point, n_steps == 0 ? 0 : n_steps - 1});
    }
    return plan;
}

Result<void> LgmMarketModel::plan_state_steps(LgmStepPlan& steps, LgmQuadratures* kept) const {
    const std::size_t n_steps = core_.simulation_dates.size();
    const auto reaches = [](const std::vector<std::size_t>& reach, std::size_t k, std::size_t s) {
        return reach.empty() || s <= reach[k];
    };
    steps.state_drifts.assign(n_steps, std::vector<DualFwd>(core_.factors.rates.size(), DualFwd(0.0)));
    for (std::size_t s = 0; s < n_steps; ++s) {
        if (!core_.steps_over(s)) continue;
        const double dt = core_.times[s + 1] - core_.times[s];
        for (std::size_t j = 1; j < core_.factors.rates.size(); ++j) {
            if (!reaches(steps.state_reach, j, s)) continue;
            steps.state_drifts[s][j] = foreign_drift_integral(j, core_.times[s], core_.times[s + 1], nullptr, kept) / DualFwd(dt);
        }
    }
    steps.state_volatilities.assign(n_steps, std::vector<std::optional<double>>(core_.factors.rates.size()));
    for (std::size_t j = 1; j < core_.factors.rates.size(); ++j) {
        const LgmRateModel<DualFwd>& model = core_.rate_model_at(core_.factors.rates[j]);
        const auto& sigmas = model.sigma_schedule();
        const bool plain = !model.lambda().has_node() &&
                           std::none_of(sigmas.begin(), sigmas.end(),
                                        [](const auto& node) { return node.second.has_node(); });
        if (!plain) continue;
        for (std::size_t s = 0; s < n_steps; ++s) {
            if (core_.steps_over(s)) {
                steps.state_volatilities[s][j] = step_volatility(model, core_.times[s], core_.times[s + 1] - core_.times[s]).v();
            }
        }
    }
    steps.fx_steps.assign(core_.factors.fx.size(), {});
    for (std::size_t k = 0; k < core_.factors.fx.size(); ++k) {
        const std::size_t j = CORVANE_TRY(core_.fx_rate_factor(k));
        for (std::size_t s = 0; s < n_steps; ++s) {
            steps.fx_steps[k].push_back(reaches(steps.fx_reach, k, s) ? CORVANE_TRY(plan_fx_step(k, j, s, kept))
                                                                         : LgmFxStep{});
        }
    }
    return {};
}

void LgmMarketModel::gather_step_inputs(LgmStepPlan& steps) {
    // The step inputs, in the order the paths' step nodes read them.
    const DualFwd none(0.0);
    for (LgmIntegralPlan& plan : steps.integrals) {
        for (std::size_t s = 0; s < plan.steps.size(); ++s) {
            LgmIntegralStep& step = plan.steps[s];
            if (!step.moves) continue;
            const DualFwd& drift = plan.state != 0 ? steps.state_drifts[s][plan.state] : none;
            for (LgmIntegralPoint& point : step.points) {
                point.inputs = static_cast<std::uint32_t>(steps.step_inputs.size());
                steps.step_inputs.insert(steps.step_inputs.end(),
                                    {point.shift, point.on_increment, drift, point.on_step_normal, point.on_own});
            }
            step.inputs = static_cast<std::uint32_t>(steps.step_inputs.size());
            steps.step_inputs.insert(steps.step_inputs.end(),
                                      {step.shift, step.on_increment, drift, step.on_own, none});
        }
    }
    for (std::vector<LgmFxStep>& factor_steps : steps.fx_steps) {
        for (std::size_t s = 0; s < factor_steps.size(); ++s) {
            LgmFxStep& step = factor_steps[s];
            if (!step.moves) continue;
            step.inputs = static_cast<std::uint32_t>(steps.step_inputs.size());
            steps.step_inputs.push_back(step.shift);
            for (std::size_t m = 0; m < step.rates.size(); ++m) {
                const LgmFxRateTerms& terms = step.rates[m];
                steps.step_inputs.insert(steps.step_inputs.end(), {terms.on_state, terms.on_increment,
                                                         m != 0 ? steps.state_drifts[s][m] : none, terms.on_own,
                                                         terms.on_extra});
            }
            steps.step_inputs.insert(steps.step_inputs.end(), step.on_normals.begin(), step.on_normals.end());
        }
    }
}

Result<LgmFxStep> LgmMarketModel::plan_fx_step(std::size_t k, std::size_t j, std::size_t s,
                                               LgmQuadratures* kept) const {
    LgmFxStep step;
    const double t = core_.times[s];
    const double end = core_.times[s + 1];
    const double dt = end - t;
    if (!core_.steps_over(s)) return step;
    step.moves = true;
    const std::size_t n_rates = core_.factors.rates.size();
    const std::size_t q = n_rates + k;
    const LgmFxModel& fx = core_.description.fx_models().at(core_.factors.fx[k]);
    const LgmRateModel<DualFwd>& domestic = core_.rate_model_at(fx.domestic_curve);
    const LgmRateModel<DualFwd>& foreign = core_.rate_model_at(fx.foreign_curve);
    // The integral of each short rate on its own rate state, as the running coupons take it.
    const auto own_model = [&](std::size_t m) -> const LgmRateModel<DualFwd>& {
        if (m == 0) return domestic;
        if (m == j) return foreign;
        return core_.rate_model_at(core_.factors.rates[m]);
    };
    const StepLoadings on_domestic =
        CORVANE_TRY(step_loadings(IntegralMoments{domestic, core_.rate_model_at(core_.factors.rates[0]), kept}, t, end));
    const StepLoadings on_foreign =
        CORVANE_TRY(step_loadings(IntegralMoments{foreign, core_.rate_model_at(core_.factors.rates[j]), kept}, t, end));

    const DualFwd& sigma = fx.fx_vol;
    // The drift beside the rates: rho sigma alpha_d H_d (the numeraire's volatility
    // against the FX rate's), integrated over the step, less sigma^2 dt / 2.
    const IntegralMoments numeraire{domestic, domestic, kept};
    const DualFwd carry = numeraire.brownian_moment(t, end, {Kernel::Kind::BigH, numeraire.lambda});
    const DualFwd foreign_carry = foreign_drift_integral(j, t, end, &foreign, kept);
    step.shift = on_domestic.shift - (on_foreign.shift + foreign_carry) + fx.rho * sigma * carry -
                 DualFwd(0.5 * dt) * sigma * sigma;
    step.rates.assign(n_rates, LgmFxRateTerms{});
    step.rates[0].on_state = DualFwd(on_domestic.on_state);
    step.rates[0].on_increment = on_domestic.on_increment;
    step.rates[0].on_own = on_domestic.on_own;
    LgmFxRateTerms& foreign_terms = step.rates[j];
    foreign_terms.on_state = foreign_terms.on_state - DualFwd(on_foreign.on_state);
    foreign_terms.on_increment = foreign_terms.on_increment - on_foreign.on_increment;
    foreign_terms.on_own = foreign_terms.on_own - on_foreign.on_own;

    // The FX factor's loadings on the rate factors' Brownian increments: its row of
    // the Cholesky factor against the independent drivers, gamma L_rates = L_fx.
    const std::vector<DualFwd>& row = core_.active_loadings[q];
    std::vector<DualFwd> gamma(n_rates, DualFwd(0.0));
    for (std::size_t m = n_rates; m-- > 0;) {
        DualFwd g = row[m];
        for (std::size_t i = m + 1; i < n_rates; ++i) {
            if (!vanishes(gamma[i]) && !vanishes(core_.active_loadings[i][m])) g = g - gamma[i] * core_.active_loadings[i][m];
        }
        const DualFwd& pivot = core_.active_loadings[m][m];
        if (vanishes(g) || !(pivot.v() > 1e-7)) continue;
        gamma[m] = pivot.v() == 1.0 && !pivot.has_node() ? g : g / pivot;
    }
    for (std::size_t m = 0; m < n_rates; ++m) {
        if (vanishes(gamma[m])) continue;
        // The Brownian increment dW of rate factor m from its state's increment
        // (covariance m0 = integral of alpha), the own normal of its integral
        // (covariance m1 with the integral, whose kernel is alpha (H(T) - H(u))) and,
        // where those two do not span it (a sigma node or another lambda inside the
        // step), a normal of its own.
        const LgmRateModel<DualFwd>& own = own_model(m);
        const IntegralMoments moments{own, core_.rate_model_at(core_.factors.rates[m]), kept};
        StepLoadings loadings;
        if (m == 0) {
            loadings = on_domestic;
        } else if (m == j) {
            loadings = on_foreign;
        } else {
            loadings = CORVANE_TRY(step_loadings(moments, t, end));
        }
        const DualFwd m0 = moments.brownian_moment(t, end, one_kernel);
        const DualFwd m1 = moments.brownian_moment(t, end, h_to(moments.lambda, end));
        // Whether the increment and the own normal leave a remainder of dt, first in
        // plain numbers (the operations below, value for value): the remainder's nodes
        // are recorded only when it is used. Round-off of a spanned increment leaves
        // one of order 1e-16 dt.
        const bool on_state_increment = loadings.c0.v() > 0.0;
        const bool on_own_normal = loadings.on_own.v() > 0.0;
        double remainder = dt;
        if (on_state_increment) remainder = remainder - (m0.v() / loadings.c0.v()) * m0.v();
        if (on_own_normal) {
            const double own = (m1.v() - loadings.on_increment.v() * m0.v()) / loadings.on_own.v();
            remainder = remainder - own * own;
        }
        const bool extra = remainder > 1e-10 * dt;
        DualFwd on_increment(0.0);
        DualFwd on_own(0.0);
        DualFwd rest(dt);
        if (on_state_increment) {
            on_increment = m0 / loadings.c0;
            if (extra) rest = rest - on_increment * m0;
        }
        if (on_own_normal) {
            on_own = (m1 - loadings.on_increment * m0) / loadings.on_own;
            if (extra) rest = rest - on_own * on_own;
        }
        const DualFwd scale = sigma * gamma[m];
        LgmFxRateTerms& terms = step.rates[m];
        terms.on_increment = terms.on_increment + scale * on_increment;
        terms.on_own = terms.on_own + scale * on_own;
        if (extra) terms.on_extra = scale * sqrt(rest);
    }
    const double root_dt = std::sqrt(dt);
    step.on_normals.assign(core_.n_factors - n_rates, DualFwd(0.0));
    for (std::size_t i = n_rates; i <= q; ++i) {
        if (!vanishes(row[i])) step.on_normals[i - n_rates] = sigma * row[i] * DualFwd(root_dt);
    }
    return step;
}

}  // namespace corvane
