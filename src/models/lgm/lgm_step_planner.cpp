#include "models/lgm/lgm_step_planner.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

#include "foundation/errors/internal_fault.hpp"
#include "models/lgm/lgm_step_moments.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

using namespace lgm_moments;

Result<LgmStepPlan> LgmStepPlanner::plan(std::vector<IntegratedRate> rates) const {
    LgmStepPlan steps;
    steps.rates = std::move(rates);
    const std::size_t n_steps = core_.simulation_dates().size();
    CORVANE_ASSERT(core_.times().size() == n_steps + 1, "simulation times out of date with the simulation dates");
    CORVANE_ASSERT(core_.step_keys() <= lgm_normals::key_limit &&
                       lgm_normals::step_ordinal(n_steps, core_.step_keys(), 0) <= lgm_normals::ordinal_limit,
                   "LGM normals' keys beyond their range");
    for (const IntegratedRate& rate : steps.rates) steps.integrals.push_back(CORVANE_TRY(plan_integral(rate)));
    steps.integrals_planned = true;
    // A path steps each factor up to its reach alone: a drift or FX step past it
    // would be set-up that no path reads.
    CORVANE_TRY(plan_factor_reach(steps));
    steps.point_keys = drawn_point_keys(steps);
    CORVANE_TRY(plan_state_steps(steps));
    gather_step_inputs(steps);
    // A path steps each FX factor's foreign state with its planned drift on every date
    // an FX step or an integral reads it (a state's reach covers every FX step's and
    // its integrals'), and the domestic drift is 0 there and in the plan: only another
    // rate state's drift is compared.
    steps.drift_compared.assign(core_.factors().rates.size(), true);
    if (!steps.drift_compared.empty()) steps.drift_compared[0] = false;
    for (std::size_t k = 0; k < core_.factors().fx.size(); ++k) steps.drift_compared[CORVANE_TRY(core_.fx_rate_factor(k))] = false;
    steps.fx_steps_planned = true;
    return steps;
}

Result<LgmIntegralPlan> LgmStepPlanner::plan_integral(const IntegratedRate& rate) const {
    const std::size_t n_steps = core_.simulation_dates().size();
    LgmIntegralPlan plan;
    plan.state = core_.state_position(rate.index);
    const LgmRateModel<DualFwd>& own = core_.rate_model_at(rate.index);
    const LgmRateModel<DualFwd>& state = core_.rate_model_at(core_.factors().rates[plan.state]);
    const IntegralMoments moments{own, state, kept_};
    const double lambda = moments.lambda;
    const auto mean_part = [&](double t, double upper) { return moments.mean_part(t, upper); };
    const auto moment = [&](double t, double upper, const Kernel& kernel) { return moments.moment(t, upper, kernel); };

    std::size_t next_point = 0;
    for (std::size_t s = 0; s < n_steps; ++s) {
        LgmIntegralStep step;
        const double t = core_.times()[s];
        const double end = core_.times()[s + 1];
        if (core_.steps_over(s)) {
            step.moves = true;
            const StepLoadings loadings = CORVANE_TRY(step_loadings(moments, t, end));
            // A foreign state's drift is deterministic: its part of the integral is in the shift.
            step.shift = plan.state == 0 ? loadings.shift
                                         : loadings.shift + foreign_drift_integral(plan.state, t, end, &own);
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
                    if (plan.state != 0) point.shift = point.shift + foreign_drift_integral(plan.state, t, at, &own);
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

Result<void> LgmStepPlanner::plan_state_steps(LgmStepPlan& steps) const {
    const std::size_t n_steps = core_.simulation_dates().size();
    const auto reaches = [](const std::vector<std::size_t>& reach, std::size_t k, std::size_t s) {
        return reach.empty() || s <= reach[k];
    };
    steps.state_drifts.assign(n_steps, std::vector<DualFwd>(core_.factors().rates.size(), DualFwd(0.0)));
    for (std::size_t s = 0; s < n_steps; ++s) {
        if (!core_.steps_over(s)) continue;
        const double dt = core_.times()[s + 1] - core_.times()[s];
        for (std::size_t j = 1; j < core_.factors().rates.size(); ++j) {
            if (!reaches(steps.state_reach, j, s)) continue;
            steps.state_drifts[s][j] = foreign_drift_integral(j, core_.times()[s], core_.times()[s + 1], nullptr) / DualFwd(dt);
        }
    }
    steps.state_volatilities.assign(n_steps, std::vector<std::optional<double>>(core_.factors().rates.size()));
    for (std::size_t j = 1; j < core_.factors().rates.size(); ++j) {
        const LgmRateModel<DualFwd>& model = core_.rate_model_at(core_.factors().rates[j]);
        const auto& sigmas = model.sigma_schedule();
        const bool plain = !model.lambda().has_node() &&
                           std::none_of(sigmas.begin(), sigmas.end(),
                                        [](const auto& node) { return node.second.has_node(); });
        if (!plain) continue;
        for (std::size_t s = 0; s < n_steps; ++s) {
            if (core_.steps_over(s)) {
                steps.state_volatilities[s][j] = step_volatility(model, core_.times()[s], core_.times()[s + 1] - core_.times()[s]).v();
            }
        }
    }
    steps.fx_steps.assign(core_.factors().fx.size(), {});
    for (std::size_t k = 0; k < core_.factors().fx.size(); ++k) {
        const std::size_t j = CORVANE_TRY(core_.fx_rate_factor(k));
        for (std::size_t s = 0; s < n_steps; ++s) {
            steps.fx_steps[k].push_back(reaches(steps.fx_reach, k, s) ? CORVANE_TRY(fx_step(k, j, s))
                                                                         : LgmFxStep{});
        }
    }
    return {};
}

void LgmStepPlanner::gather_step_inputs(LgmStepPlan& steps) {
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

namespace {

// The FX factor q's loadings on the rate factors' Brownian increments: its row of
// the Cholesky factor against the independent drivers, gamma L_rates = L_fx, solved
// from the last rate factor up.
std::vector<DualFwd> rate_loadings_of_fx(const std::vector<std::vector<DualFwd>>& loadings, std::size_t q,
                                         std::size_t n_rates) {
    const std::vector<DualFwd>& row = loadings[q];
    std::vector<DualFwd> gamma(n_rates, DualFwd(0.0));
    for (std::size_t m = n_rates; m-- > 0;) {
        DualFwd g = row[m];
        for (std::size_t i = m + 1; i < n_rates; ++i) {
            if (!vanishes(gamma[i]) && !vanishes(loadings[i][m])) g = g - gamma[i] * loadings[i][m];
        }
        const DualFwd& pivot = loadings[m][m];
        if (vanishes(g) || !(pivot.v() > 1e-7)) continue;
        gamma[m] = pivot.v() == 1.0 && !pivot.has_node() ? g : g / pivot;
    }
    return gamma;
}

// The Brownian increment dW of a rate factor from its state's increment (covariance
// m0 = integral of alpha), the own normal of its integral (covariance m1 with the
// integral, whose kernel is alpha (H(T) - H(u))) and, where those two do not span
// it (a sigma node or another lambda inside the step), a normal of its own; each
// times sigma gamma, the FX rate's loading on the factor, added to its terms.
void add_increment_terms(const IntegralMoments& moments, const StepLoadings& loadings, const DualFwd& sigma,
                         const DualFwd& gamma, double t, double end, LgmFxRateTerms& terms) {
    const double dt = end - t;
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
    const DualFwd scale = sigma * gamma;
    terms.on_increment = terms.on_increment + scale * on_increment;
    terms.on_own = terms.on_own + scale * on_own;
    if (extra) terms.on_extra = scale * sqrt(rest);
}

}  // namespace

Result<LgmFxStep> LgmStepPlanner::fx_step(std::size_t k, std::size_t j, std::size_t s) const {
    LgmFxStep step;
    const double t = core_.times()[s];
    const double end = core_.times()[s + 1];
    const double dt = end - t;
    if (!core_.steps_over(s)) return step;
    step.moves = true;
    const std::size_t n_rates = core_.factors().rates.size();
    const std::size_t q = n_rates + k;
    const LgmFxModel& fx = core_.description().fx_models().at(core_.factors().fx[k]);
    const LgmRateModel<DualFwd>& domestic = core_.rate_model_at(fx.domestic_curve);
    const LgmRateModel<DualFwd>& foreign = core_.rate_model_at(fx.foreign_curve);
    // The integral of each short rate on its own rate state, as the running coupons take it.
    const auto own_model = [&](std::size_t m) -> const LgmRateModel<DualFwd>& {
        if (m == 0) return domestic;
        if (m == j) return foreign;
        return core_.rate_model_at(core_.factors().rates[m]);
    };
    const StepLoadings on_domestic =
        CORVANE_TRY(step_loadings(IntegralMoments{domestic, core_.rate_model_at(core_.factors().rates[0]), kept_}, t, end));
    const StepLoadings on_foreign =
        CORVANE_TRY(step_loadings(IntegralMoments{foreign, core_.rate_model_at(core_.factors().rates[j]), kept_}, t, end));

    const DualFwd& sigma = fx.fx_vol;
    // The drift beside the rates: rho sigma alpha_d H_d (the numeraire's volatility
    // against the FX rate's), integrated over the step, less sigma^2 dt / 2.
    const IntegralMoments numeraire{domestic, domestic, kept_};
    const DualFwd carry = numeraire.brownian_moment(t, end, {Kernel::Kind::BigH, numeraire.lambda});
    const DualFwd foreign_carry = foreign_drift_integral(j, t, end, &foreign);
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

    const std::vector<DualFwd>& row = core_.active_loadings()[q];
    const std::vector<DualFwd> gamma = rate_loadings_of_fx(core_.active_loadings(), q, n_rates);
    for (std::size_t m = 0; m < n_rates; ++m) {
        if (vanishes(gamma[m])) continue;
        const IntegralMoments moments{own_model(m), core_.rate_model_at(core_.factors().rates[m]), kept_};
        StepLoadings loadings;
        if (m == 0) {
            loadings = on_domestic;
        } else if (m == j) {
            loadings = on_foreign;
        } else {
            loadings = CORVANE_TRY(step_loadings(moments, t, end));
        }
        add_increment_terms(moments, loadings, sigma, gamma[m], t, end, step.rates[m]);
    }
    const double root_dt = std::sqrt(dt);
    step.on_normals.assign(core_.n_factors() - n_rates, DualFwd(0.0));
    for (std::size_t i = n_rates; i <= q; ++i) {
        if (!vanishes(row[i])) step.on_normals[i - n_rates] = sigma * row[i] * DualFwd(root_dt);
    }
    return step;
}

DualFwd LgmStepPlanner::foreign_drift_integral(std::size_t j, double t, double upper,
                                               const LgmRateModel<DualFwd>* own) const {
    if (j == 0 || !(upper > t)) return DualFwd(0.0);
    // The FX factor whose foreign state this is (its volatility and correlations).
    for (std::size_t k = 0; k < core_.factors().fx.size(); ++k) {
        const Result<std::size_t> position = core_.fx_rate_factor(k);
        if (!position.ok() || *position != j) continue;
        const std::size_t q = core_.factors().rates.size() + k;
        const ForeignDrift drift{core_.rate_model_at(core_.factors().rates[j]), core_.rate_model_at(core_.factors().rates[0]),
                                 core_.description().fx_models().at(core_.factors().fx[k]).fx_vol.v(), core_.correlation_values()[j][q],
                                 core_.correlation_values()[j][0], kept_};
        if (own == nullptr) return drift.integral(t, upper, one_kernel);
        return drift.integral(t, upper, h_to(value_of(own->lambda()), upper));
    }
    return DualFwd(0.0);
}

Result<void> LgmStepPlanner::plan_factor_reach(LgmStepPlan& steps) const {
    const std::size_t n_dates = core_.simulation_dates().size();
    // FX rates and spots read once the path is done may read any date.
    if (n_dates == 0 || core_.factors().rates.empty() || !core_.dated_fx_reads().empty() || !core_.spot_reads().empty()) return {};
    std::vector<std::size_t> states(core_.factors().rates.size(), 0);
    std::vector<std::size_t> fx(core_.factors().fx.size(), 0);
    std::vector<std::size_t> integrals(steps.integrals.size(), 0);
    states[0] = n_dates - 1;  // the domestic state carries the numeraire
    std::vector<std::size_t> fx_states(core_.factors().fx.size(), 0);
    for (std::size_t k = 0; k < core_.factors().fx.size(); ++k) fx_states[k] = CORVANE_TRY(core_.fx_rate_factor(k));
    const auto reads = [](std::size_t& reach, std::size_t s) { reach = std::max(reach, s); };
    // A coupon compounding on the path reads its integral while a request on its index is answered.
    const auto read_index = [&](const MarketIndex& index, std::size_t s) {
        reads(states[core_.state_position(index)], s);
        for (std::size_t r = 0; r < steps.integrals.size() && r < steps.rates.size(); ++r) {
            if (steps.rates[r].index == index) reads(integrals[r], s);
        }
    };
    const auto read_fx = [&](Currency c, std::size_t s) {
        const auto k = std::find(core_.factors().fx.begin(), core_.factors().fx.end(), c);
        if (k == core_.factors().fx.end()) return;
        const auto position = static_cast<std::size_t>(k - core_.factors().fx.begin());
        reads(fx[position], s);
        reads(states[fx_states[position]], s);  // its steps read its foreign rate state
    };
    // Each request reaches its factors up to the last date it is answered on.
    constexpr std::size_t unread = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> last_read(core_.requests().size(), unread);
    for (std::size_t s = 0; s < n_dates && s < core_.active_requests().size(); ++s) {
        for (const std::uint32_t i : core_.active_requests()[s]) {
            const MarketModelRequest& request = core_.requests()[i];
            // Read in ways not traced here: every factor on every step.
            if (request.path_dependent || request.spot) return {};
            last_read[i] = s;
        }
    }
    for (std::size_t i = 0; i < core_.requests().size(); ++i) {
        const std::size_t s = last_read[i];
        if (s == unread) continue;
        const MarketModelRequest& request = core_.requests()[i];
        if (request.forward) read_index(request.forward->market_index, s);
        if (request.discount) read_index(request.discount->market_index, s);
        if (request.fx_currency) read_fx(*request.fx_currency, s);
        if (request.fx_quote_currency) read_fx(*request.fx_quote_currency, s);
    }
    // An FX step reads every rate state (its Brownian increment loads on theirs).
    for (const std::size_t reach : fx) {
        for (std::size_t& state : states) reads(state, reach);
    }
    // An integral reaches each of its points, and its state the integral.
    for (std::size_t r = 0; r < steps.integrals.size(); ++r) {
        const LgmIntegralPlan& plan = steps.integrals[r];
        for (std::size_t s = 0; s < plan.steps.size(); ++s) {
            if (!plan.steps[s].points.empty()) reads(integrals[r], s);
        }
        for (const LgmIntegralPointOnDate& on : plan.on_dates) reads(integrals[r], on.date);
        reads(states[plan.state], integrals[r]);
    }
    steps.state_reach = std::move(states);
    steps.fx_reach = std::move(fx);
    steps.integral_reach = std::move(integrals);
    return {};
}

std::vector<std::uint64_t> LgmStepPlanner::drawn_point_keys(const LgmStepPlan& steps) const {
    // integrate_step's walk: the steps a path integrates over, each integral up to its
    // reach, its points with an own normal. Point keys lie above every step ordinal,
    // so keyed_normal draws them all (no normal table holds them).
    std::vector<std::uint64_t> keys;
    for (std::size_t s = 0; s + 1 < core_.times().size(); ++s) {
        if (!core_.steps_over(s)) continue;
        for (std::size_t r = 0; r < steps.integrals.size(); ++r) {
            if (!steps.integral_moves(r, s)) continue;
            const LgmIntegralPlan& plan = steps.integrals[r];
            for (const LgmIntegralPoint& point : plan.steps[s].points) {
                if (point.on_own.v() != 0.0) keys.push_back(lgm_normals::date_key(core_.factor_key(plan.state), point.day));
            }
        }
    }
    return keys;
}

}  // namespace corvane
