/*
 * Answers market requests from the values the core holds for a date, and computes expected
 * deflated bonds and forwards in closed form on the domestic state. The core keeps the
 * description, dates and requests; the step plan and the optional response plan are immutable
 * objects derived from them and shared by pointer. New dates discard both plans and new requests
 * discard the response plan, so a model is set up first, planned next, and given its plans through
 * the two-argument constructor. The stepper and the partials are then made from the installed
 * plans.
 */
#include "models/lgm/lgm_market_model.hpp"

#include <algorithm>
#include <cmath>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "math/linalg/cholesky.hpp"
#include "models/lgm/lgm_response_planner.hpp"
#include "models/lgm/lgm_step_planner.hpp"
#include "models/lgm/model_time_axis.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {


// Replaces both plans of the model it takes: when `plans` has no response plan, an earlier one is
// dropped, not kept. The assertions catch plans sized for other dates, though a step plan without
// planned FX steps is not tested.
LgmMarketModel::LgmMarketModel(LgmMarketModel model, LgmModelPlans plans) : LgmMarketModel(std::move(model)) {
    const std::size_t n_dates = core_.simulation_dates().size();
    CORVANE_ASSERT(!plans.responses || plans.responses->answers.size() == n_dates,
                   "a response plan made for other simulation dates");
    CORVANE_ASSERT(!plans.steps.fx_steps_planned || plans.steps.state_drifts.size() == n_dates,
                   "a step plan made for other simulation dates");
    steps_ = std::make_shared<const LgmStepPlan>(std::move(plans.steps));
    plan_.reset();
    if (plans.responses) {
        // The scales are worked out from the installed step plan, and must be added before the
        // response plan becomes const in the next statement.
        if (steps_->fx_steps_planned) LgmResponsePlanner(core_).add_partner_scales(*plans.responses, *steps_);
        plan_ = std::make_shared<const LgmResponsePlan>(std::move(*plans.responses));
    }
}

// The index is split into a pair and a sign: keyed normals belong to the pair and are multiplied
// by the sign, so a path is reproduced from its index alone.
Result<PathResponses> LgmMarketModel::simulate_path(std::uint64_t path_index) const {
    const std::uint64_t pair = lgm_normals::pair_of_path(path_index);
    return evolve_path(lgm_normals::low_of_pair(pair), lgm_normals::high_of_pair(pair),
                       lgm_normals::sign_of_path(path_index));
}

void LgmMarketModel::set_simulation_dates(std::vector<Date> dates) {
    core_.set_simulation_dates(std::move(dates));
    // An empty step plan takes the old one's place rather than a null pointer, because stepper and
    // planned_partials dereference steps_ without a test.
    steps_ = std::make_shared<const LgmStepPlan>();
    plan_.reset();
}

void LgmMarketModel::set_requests(std::vector<MarketModelRequest> new_requests) {
    core_.set_requests(std::make_shared<const std::vector<MarketModelRequest>>(std::move(new_requests)));
    // Answers were planned for the old requests, while the step plan is left in place.
    plan_.reset();
}

void LgmMarketModel::set_request_dates(std::vector<Date> dates) {
    // A list of another length changes nothing and reports nothing, so set_requests has to come
    // first when the number of requests changes.
    if (dates.size() != core_.requests().size()) return;
    core_.set_request_dates(std::move(dates));
    plan_.reset();
}

Result<MarketModelResponse> LgmMarketModel::respond(Date date, const MarketModelRequest& request) const {
    MarketModelResponse response;
    if (request.forward) response.forward = CORVANE_TRY(forward(date, *request.forward));
    if (request.fx_currency) {
        // A null fx_date means the FX rate is observed on the response's own date.
        const Date observed = request.fx_date.is_null() ? date : request.fx_date;
        const DualFwd base = CORVANE_TRY(fx_state(observed, *request.fx_currency));
        const Currency quote_currency = request.fx_quote_currency.value_or(core_.currency());
        if (quote_currency == core_.currency() || quote_currency == *request.fx_currency) {
            // A currency quoted in itself is 1, but its state was already looked up above, so a
            // missing state still gives an error.
            response.fx_state = quote_currency == core_.currency() ? base : DualFwd(1.0);
        } else {
            // Both states are in domestic units, which cancel: 1.10 per unit of the asked currency
            // over 0.55 per unit of the quote currency gives 2.0.
            response.fx_state = base / CORVANE_TRY(fx_state(observed, quote_currency));
        }
    }
    if (request.spot) response.spot = CORVANE_TRY(spot(date, *request.spot));
    // The error takes the place of the whole response, including the parts already answered.
    if (request.path_dependent) return path_dependent(*request.path_dependent).error();
    return response;
}

Result<DualFwd> LgmMarketModel::discount(Date date, const DiscountRequest& request) const {
    const auto it = core_.description().rate_models().find(request.market_index);
    if (it == core_.description().rate_models().end()) {
        return CoreError::not_found("Curve model for " + shown_index(request.market_index));
    }
    const double t = core_.time_of(date);
    const double maturity = core_.time_of(request.maturity);
    // A date with no stored state is read at x = 0, whereas fx_state answers NotFound in that
    // case.
    const DualFwd x(core_.index_date_value(request.market_index, date).value_or(0.0));
    return discount_bond(it->second, t, maturity, x);
}

Result<DualFwd> LgmMarketModel::forward(Date date, const ForwardRequest& request) const {
    const auto it = core_.description().rate_models().find(request.market_index);
    if (it == core_.description().rate_models().end()) {
        return CoreError::not_found("Curve model for " + shown_index(request.market_index));
    }
    const LgmRateModel<DualFwd>& model = it->second;
    const double t = core_.time_of(date);
    const DualFwd x(core_.index_date_value(request.market_index, date).value_or(0.0));
    const LgmForwardTimes period = core_.forward_times(request);
    if (period.instantaneous()) return instantaneous_forward(model, t, period.t_start, x);
    const DualFwd p_start = CORVANE_TRY(discount_bond(model, t, period.t_start, x));
    const DualFwd p_end = CORVANE_TRY(discount_bond(model, t, period.t_end, x));
    // With bonds of 0.99 and 0.98 and an accrual of 0.25, the forward is (0.99 / 0.98 - 1) / 0.25,
    // about 0.0408.
    return (p_start / p_end - 1.0) /
           LgmModelCore::forward_accrual(request, period.start, period.end, period.t_end - period.t_start);
}

Result<DualFwd> LgmMarketModel::fx_state(Date date, Currency c) const {
    // The domestic currency is answered before the lookup, so it needs no stored state.
    if (c == core_.currency()) return DualFwd(1.0);
    if (const std::optional<double> value = core_.currency_date_value(c, date)) return DualFwd(*value);
    return CoreError::not_found("FX state for " + to_string(c) + " at " + date.to_string());
}

// The index is first mapped to its currency, whose stored FX value is the answer; an index outside
// that map is refused as not implemented, a known one without a value as not found.
Result<DualFwd> LgmMarketModel::spot(Date date, const SpotRequest& request) const {
    const auto it = core_.description().fx_index_currency().find(request.market_index);
    if (it == core_.description().fx_index_currency().end()) {
        return CoreError::not_implemented("Spot request not supported in LGM rate model");
    }
    if (const std::optional<double> value = core_.currency_date_value(it->second, date)) {
        return DualFwd(*value);
    }
    return CoreError::not_found("FX state for " + to_string(it->second) + " at " + date.to_string());
}

Result<const LgmRateModel<DualFwd>*> LgmMarketModel::domestic_state_model(const MarketIndex& index) const {
    const auto it = core_.description().rate_models().find(index);
    if (it == core_.description().rate_models().end()) {
        return CoreError::not_found("Curve model for " + shown_index(index));
    }
    // Position 0 is the domestic rate state. The closed forms below integrate over that one
    // Gaussian, so a curve read on another state has to be refused.
    if (core_.state_position(index) != 0) {
        return CoreError::not_implemented("expected deflated value of " + shown_index(index) +
                                          ", which is not driven by the domestic rate state");
    }
    return &it->second;
}

// With x ~ N(0, zeta_d(t)) the domestic state at t (no drift under the numeraire
// measure), every answer below is a level at x = 0 times exp(slope x), and
// E[exp(slope x)] = exp(slope^2 zeta_d(t) / 2). The slopes are those of the
// bond, exp(-(H(T) - H(t)) x), and of the numeraire, exp(H_d(t) x).
Result<DualFwd> LgmMarketModel::expected_deflated_discount(Date date, const DiscountRequest& request) const {
    const LgmRateModel<DualFwd>& curve = *CORVANE_TRY(domestic_state_model(request.market_index));
    const LgmRateModel<DualFwd>& domestic = *CORVANE_TRY(domestic_state_model(core_.discount_index()));
    const double t = core_.time_of(date);
    const double maturity = std::max(core_.time_of(request.maturity), t);  // a matured bond answers 1
    const DualFwd zero(0.0);
    const DualFwd bond = CORVANE_TRY(discount_bond(curve, t, maturity, zero));
    const DualFwd numeraire_level = CORVANE_TRY(numeraire(domestic, t, zero));
    // Bond and inverse numeraire are both exponentials in x, so their slopes add. On a single
    // curve with big_h of 2 at t and 5 at maturity this is -(5 - 2) - 2 = -5: the value at t drops
    // out.
    const DualFwd slope = -(big_h(curve, maturity) - big_h(curve, t)) - big_h(domestic, t);
    using std::exp;
    return bond / numeraire_level * exp(DualFwd(0.5) * slope * slope * zeta(domestic, t));
}

Result<DualFwd> LgmMarketModel::expected_deflated_forward(Date date, const ForwardRequest& forward,
                                                          const DiscountRequest& payment) const {
    const LgmRateModel<DualFwd>& curve = *CORVANE_TRY(domestic_state_model(forward.market_index));
    const LgmRateModel<DualFwd>& domestic = *CORVANE_TRY(domestic_state_model(core_.discount_index()));
    const LgmRateModel<DualFwd>& paying = *CORVANE_TRY(domestic_state_model(payment.market_index));
    using std::exp;
    const double t = core_.time_of(date);
    const ForwardTimes period = core_.forward_times(forward);
    const double t_start = period.t_start;
    const double t_end = period.t_end;
    // A payment before t is moved to t, where the bond's own slope is 0 and paid_slope keeps only
    // the numeraire's part.
    const double t_pay = std::max(core_.time_of(payment.maturity), t);
    const DualFwd zero(0.0);
    const DualFwd variance = zeta(domestic, t);
    const DualFwd h_t = big_h(domestic, t);
    // The deflated payment bond P(t, pay) / N(t): level and slope.
    const DualFwd paid = CORVANE_TRY(discount_bond(paying, t, t_pay, zero)) / CORVANE_TRY(numeraire(domestic, t, zero));
    const DualFwd paid_slope = -(big_h(paying, t_pay) - big_h(paying, t)) - h_t;
    const auto expectation = [&](const DualFwd& level, const DualFwd& slope) {
        return level * exp(DualFwd(0.5) * slope * slope * variance);
    };
    if (period.instantaneous()) {
        // f(t, T | x) = f(t, T | 0) + H'(T) x, and E[x exp(a x)] = a zeta exp(a^2 zeta / 2).
        const DualFwd level = CORVANE_TRY(instantaneous_forward(curve, t, t_start, zero));
        // Weighting by exp(paid_slope x) moves the mean of x from 0 to paid_slope * variance, and
        // the forward, linear in x, is read at that mean.
        return expectation(paid, paid_slope) * (level + big_h_prime(curve, t_start) * paid_slope * variance);
    }
    // F = (P(t, start) / P(t, end) - 1) / accrual.
    const DualFwd ratio = CORVANE_TRY(discount_bond(curve, t, t_start, zero)) /
                          CORVANE_TRY(discount_bond(curve, t, t_end, zero));
    // H(t) cancels between the two bonds: -(H(start) - H(t)) + (H(end) - H(t)) leaves H(end) -
    // H(start).
    const DualFwd ratio_slope = big_h(curve, t_end) - big_h(curve, t_start);
    const DualFwd accrual = DualFwd(LgmModelCore::forward_accrual(forward, period.start, period.end, t_end - t_start));
    // The forward times the payment is a difference of two exponentials, each with its own
    // expectation. Multiplying the expected ratio by the expected payment instead would lose their
    // covariance through x.
    return (expectation(ratio * paid, ratio_slope + paid_slope) - expectation(paid, paid_slope)) / accrual;
}

Result<LgmStepPlan> LgmMarketModel::plan_integrated_rates(std::vector<IntegratedRate> rates) const {
    LgmStepPlan plan = CORVANE_TRY(LgmStepPlanner(core_, nullptr).plan(std::move(rates)));
    // The plan notes the tape of the thread that made it; stepper and planned_partials check this
    // note before they use the plan.
    plan.recorded_on = LgmPlanTape::of_this_thread();
    return plan;
}

Result<LgmStepPlan> LgmMarketModel::plan_integrated_rates(std::vector<IntegratedRate> rates,
                                                          LgmQuadratures& kept) const {
    LgmStepPlan plan = CORVANE_TRY(LgmStepPlanner(core_, &kept).plan(std::move(rates)));
    plan.recorded_on = LgmPlanTape::of_this_thread();
    return plan;
}

Result<LgmResponsePlan> LgmMarketModel::plan_responses(LgmIndexReads reads) const {
    LgmResponsePlan plan = CORVANE_TRY(LgmResponsePlanner(core_).plan(std::move(reads)));
    plan.recorded_on = LgmPlanTape::of_this_thread();
    return plan;
}

// The response plan is optional, so it is checked only when present, and the stepper receives a
// null pointer otherwise.
LgmPathStepper LgmMarketModel::stepper() const& {
    steps_->recorded_on.expect_this_thread("an LGM path stepper");
    if (plan_) plan_->recorded_on.expect_this_thread("an LGM path stepper");
    return LgmPathStepper(core_, steps_, plan_);
}

LgmPlanPartials LgmMarketModel::planned_partials() const {
    steps_->recorded_on.expect_this_thread("LGM plan partials");
    if (plan_) plan_->recorded_on.expect_this_thread("LGM plan partials");
    return LgmPlanPartials(plan_, steps_);
}

// Fails for every request, and respond relies on that: it calls error() on the result without
// testing it first.
Result<DualFwd> LgmMarketModel::path_dependent(const PathDependentRequest&) const {
    return CoreError::not_implemented("Path-dependent request not supported in LGM rate model");
}

}  // namespace corvane
