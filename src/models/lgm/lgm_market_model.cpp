#include "models/lgm/lgm_market_model.hpp"

#include <algorithm>
#include <cmath>

#include "indices/rate_index.hpp"
#include "indices/shown_index.hpp"
#include "math/linalg/cholesky.hpp"
#include "models/lgm/model_time_axis.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

LgmMarketModel::LgmMarketModel(LgmModelDescription description) : description_(std::move(description)) {
    // A state reads the rate models of its curves here, in this model's description.
    const Result<void> curves = description_.check_state_curves();
    CORVANE_ASSERT(curves.ok(), curves.ok() ? std::string() : curves.error().to_string());
    factors_ = description_.factor_lists();
    n_factors_ = factors_.count();
    prepare_loadings();
    simulation_dates_ = description_.simulation_dates();
    take_requests(description_.shared_requests());
    prepare_dates();
}

LgmMarketModel::LgmMarketModel(LgmMarketModel model, LgmModelPlans plans) : LgmMarketModel(std::move(model)) {
    const std::size_t n_dates = simulation_dates_.size();
    CORVANE_ASSERT(!plans.responses || plans.responses->answers.size() == n_dates,
                   "a response plan made for other simulation dates");
    CORVANE_ASSERT(!plans.steps.fx_steps_planned || plans.steps.state_drifts.size() == n_dates,
                   "a step plan made for other simulation dates");
    steps_ = std::move(plans.steps);
    plan_.reset();
    if (plans.responses) {
        if (steps_.fx_steps_planned) plan_partner_scales(*plans.responses);
        plan_ = std::make_shared<const LgmResponsePlan>(std::move(*plans.responses));
    }
}

void LgmMarketModel::prepare_loadings() {
    if (correlation()) {
        Result<Matrix> loadings = cholesky_factor(*correlation());
        CORVANE_ASSERT(loadings.ok(), "LGM factor correlation is not positive semi-definite");
        factor_loadings_ = std::move(loadings).take();
        correlation_values_ = *correlation();
        active_loadings_.assign(n_factors_, std::vector<DualFwd>(n_factors_, DualFwd(0.0)));
        for (std::size_t i = 0; i < n_factors_ && i < factor_loadings_.size(); ++i) {
            for (std::size_t k = 0; k < n_factors_ && k < factor_loadings_[i].size(); ++k) {
                active_loadings_[i][k] = DualFwd(factor_loadings_[i][k]);
            }
        }
    } else if (!description_.factor_correlations().empty()) {
        Result<std::vector<std::vector<DualFwd>>> loadings =
            correlation_factor(factor_names(), description_.factor_correlations(), currency());
        CORVANE_ASSERT(loadings.ok(), loadings.ok() ? std::string() : loadings.error().to_string());
        active_loadings_ = std::move(loadings).take();
        factor_loadings_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        correlation_values_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        for (std::size_t i = 0; i < n_factors_; ++i) {
            for (std::size_t k = 0; k < n_factors_; ++k) factor_loadings_[i][k] = active_loadings_[i][k].v();
        }
        // The correlation the loadings stand for: L L^T.
        for (std::size_t i = 0; i < n_factors_; ++i) {
            for (std::size_t k = 0; k < n_factors_; ++k) {
                double sum = 0.0;
                for (std::size_t m = 0; m <= std::min(i, k); ++m) sum += factor_loadings_[i][m] * factor_loadings_[k][m];
                correlation_values_[i][k] = sum;
            }
        }
    } else {
        factor_loadings_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        active_loadings_.assign(n_factors_, std::vector<DualFwd>(n_factors_, DualFwd(0.0)));
        correlation_values_.assign(n_factors_, std::vector<double>(n_factors_, 0.0));
        for (std::size_t i = 0; i < n_factors_; ++i) {
            factor_loadings_[i][i] = 1.0;
            active_loadings_[i][i] = DualFwd(1.0);
            correlation_values_[i][i] = 1.0;
        }
    }
}

void LgmMarketModel::prepare_dates() {
    plan_.reset();
    steps_ = {};
    times_.clear();
    times_.push_back(0.0);
    for (Date d : simulation_dates_) times_.push_back(time_of(d));
    update_active_requests();
}

void LgmMarketModel::update_active_requests() {
    plan_.reset();
    // The description's lists are those of its own dates and requests, which a model
    // takes as long as nothing else was set.
    // The model takes them from its description, which keeps no second copy of them,
    // and keeps them while its dates and requests are still the description's.
    const bool as_described = !prepared_ && simulation_dates_ == description_.simulation_dates() &&
                              requests_.data() == description_.shared_requests()->data();
    if (as_described && description_.answered_requests()) {
        active_requests_ = std::move(*description_.take_answered_requests());
        active_as_given_ = true;
        CORVANE_ASSERT(active_requests_.size() == simulation_dates_.size(),
                       "answered requests given for other simulation dates");
    } else if (!(as_described && active_as_given_)) {
        active_requests_ = answered_requests(requests_, request_dates_, prepared_, simulation_dates_);
        active_as_given_ = false;
    }
    // The few requests a path answers after its last step, found once.
    dated_fx_reads_.clear();
    spot_reads_.clear();
    for (std::size_t s = 0; s < active_requests_.size(); ++s) {
        for (std::size_t r = 0; r < active_requests_[s].size(); ++r) {
            const MarketModelRequest& request = requests_[active_requests_[s][r]];
            const std::array<std::uint32_t, 2> place{static_cast<std::uint32_t>(s), static_cast<std::uint32_t>(r)};
            if (request.fx_currency && !request.fx_date.is_null()) dated_fx_reads_.push_back(place);
            if (request.spot) spot_reads_.push_back(place);
        }
    }
}

double LgmMarketModel::time_of(Date date) const { return year_fraction(day_counter(), reference_date(), date); }

double LgmMarketModel::forward_accrual(const ForwardRequest& request, Date start, Date end, double model_step) {
    const Result<const RateIndex*> rate_index = request.market_index.to_rate_index();
    if (!rate_index) return model_step;
    return year_fraction((*rate_index)->rate_definition().day_counter, start, end);
}

const LgmRateModel<DualFwd>& LgmMarketModel::rate_model_at(const MarketIndex& index) const {
    return description_.rate_model_at(index);
}

const MarketIndex& LgmMarketModel::state_index(const MarketIndex& index) const {
    const auto driver = description_.drivers().find(index);
    return driver == description_.drivers().end() ? index : driver->second;
}

std::size_t LgmMarketModel::state_position(const MarketIndex& index) const {
    const MarketIndex& state = state_index(index);
    const auto position = std::find(factors_.rates.begin(), factors_.rates.end(), state);
    if (position != factors_.rates.end()) return static_cast<std::size_t>(position - factors_.rates.begin());
    const std::optional<Currency> of = curve_currency(state);
    if (of && *of != currency() && std::find(factors_.fx.begin(), factors_.fx.end(), *of) != factors_.fx.end()) {
        throw InternalFault("curve " + shown_index(index) + " reads the state of " + state.to_string() +
                            ", which is not the rate factor of " + to_string(*of));
    }
    return 0;
}

const DualFwd& LgmMarketModel::request_state(const MarketIndex& index, const std::vector<DualFwd>& states) const {
    return states[state_position(index)];
}

std::optional<double> LgmMarketModel::index_date_value(const MarketIndex& index, Date date) const {
    const auto values = description_.index_date_values().find(state_index(index));
    if (values == description_.index_date_values().end()) return std::nullopt;
    const auto value = values->second.find(date);
    return value == values->second.end() ? std::nullopt : std::optional(value->second);
}

std::optional<double> LgmMarketModel::currency_date_value(Currency c, Date date) const {
    const auto values = description_.currency_date_values().find(c);
    if (values == description_.currency_date_values().end()) return std::nullopt;
    const auto value = values->second.find(date);
    return value == values->second.end() ? std::nullopt : std::optional(value->second);
}

Result<PathResponses> LgmMarketModel::simulate_path(std::uint64_t path_index) const {
    const std::uint64_t pair = lgm_normals::pair_of_path(path_index);
    return evolve_path(lgm_normals::low_of_pair(pair), lgm_normals::high_of_pair(pair),
                       lgm_normals::sign_of_path(path_index));
}

void LgmMarketModel::set_simulation_dates(std::vector<Date> dates) {
    simulation_dates_ = std::move(dates);
    prepare_dates();
}

void LgmMarketModel::set_requests(std::vector<MarketModelRequest> new_requests) {
    take_requests(std::make_shared<const std::vector<MarketModelRequest>>(std::move(new_requests)));
    update_active_requests();
}

void LgmMarketModel::take_requests(std::shared_ptr<const std::vector<MarketModelRequest>> new_requests) {
    request_dates_.assign(new_requests->size(), Date::null());
    prepared_ = false;
    shared_requests_ = std::move(new_requests);
    requests_ = *shared_requests_;
}

void LgmMarketModel::set_request_dates(std::vector<Date> dates) {
    if (dates.size() != requests_.size()) return;
    request_dates_ = std::move(dates);
    prepared_ = true;
    update_active_requests();
}

Result<MarketModelResponse> LgmMarketModel::respond(Date date, const MarketModelRequest& request) const {
    MarketModelResponse response;
    if (request.forward) response.forward = CORVANE_TRY(forward(date, *request.forward));
    if (request.fx_currency) {
        const Date observed = request.fx_date.is_null() ? date : request.fx_date;
        const DualFwd base = CORVANE_TRY(fx_state(observed, *request.fx_currency));
        const Currency quote_currency = request.fx_quote_currency.value_or(currency());
        if (quote_currency == currency() || quote_currency == *request.fx_currency) {
            response.fx_state = quote_currency == currency() ? base : DualFwd(1.0);
        } else {
            response.fx_state = base / CORVANE_TRY(fx_state(observed, quote_currency));
        }
    }
    if (request.spot) response.spot = CORVANE_TRY(spot(date, *request.spot));
    if (request.path_dependent) return path_dependent(*request.path_dependent).error();
    return response;
}

Result<DualFwd> LgmMarketModel::discount(Date date, const DiscountRequest& request) const {
    const auto it = description_.rate_models().find(request.market_index);
    if (it == description_.rate_models().end()) {
        return CoreError::not_found("Curve model for " + shown_index(request.market_index));
    }
    const double t = time_of(date);
    const double maturity = time_of(request.maturity);
    const DualFwd x(index_date_value(request.market_index, date).value_or(0.0));
    return discount_bond(it->second, t, maturity, x);
}

Result<DualFwd> LgmMarketModel::forward(Date date, const ForwardRequest& request) const {
    const auto it = description_.rate_models().find(request.market_index);
    if (it == description_.rate_models().end()) {
        return CoreError::not_found("Curve model for " + shown_index(request.market_index));
    }
    const LgmRateModel<DualFwd>& model = it->second;
    const double t = time_of(date);
    const DualFwd x(index_date_value(request.market_index, date).value_or(0.0));
    const ForwardTimes period = forward_times(request);
    if (period.instantaneous()) return instantaneous_forward(model, t, period.t_start, x);
    const DualFwd p_start = CORVANE_TRY(discount_bond(model, t, period.t_start, x));
    const DualFwd p_end = CORVANE_TRY(discount_bond(model, t, period.t_end, x));
    return (p_start / p_end - 1.0) / forward_accrual(request, period.start, period.end, period.t_end - period.t_start);
}

Result<DualFwd> LgmMarketModel::fx_state(Date date, Currency c) const {
    if (c == currency()) return DualFwd(1.0);
    if (const std::optional<double> value = currency_date_value(c, date)) return DualFwd(*value);
    return CoreError::not_found("FX state for " + to_string(c) + " at " + date.to_string());
}

Result<DualFwd> LgmMarketModel::spot(Date date, const SpotRequest& request) const {
    const auto it = description_.fx_index_currency().find(request.market_index);
    if (it == description_.fx_index_currency().end()) {
        return CoreError::not_implemented("Spot request not supported in LGM rate model");
    }
    if (const std::optional<double> value = currency_date_value(it->second, date)) {
        return DualFwd(*value);
    }
    return CoreError::not_found("FX state for " + to_string(it->second) + " at " + date.to_string());
}

Result<const LgmRateModel<DualFwd>*> LgmMarketModel::domestic_state_model(const MarketIndex& index) const {
    const auto it = description_.rate_models().find(index);
    if (it == description_.rate_models().end()) return CoreError::not_found("Curve model for " + shown_index(index));
    if (state_position(index) != 0) {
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
    const LgmRateModel<DualFwd>& domestic = *CORVANE_TRY(domestic_state_model(discount_index()));
    const double t = time_of(date);
    const double maturity = std::max(time_of(request.maturity), t);  // a matured bond answers 1
    const DualFwd zero(0.0);
    const DualFwd bond = CORVANE_TRY(discount_bond(curve, t, maturity, zero));
    const DualFwd numeraire_level = CORVANE_TRY(numeraire(domestic, t, zero));
    const DualFwd slope = -(big_h(curve, maturity) - big_h(curve, t)) - big_h(domestic, t);
    using std::exp;
    return bond / numeraire_level * exp(DualFwd(0.5) * slope * slope * zeta(domestic, t));
}

Result<DualFwd> LgmMarketModel::expected_deflated_forward(Date date, const ForwardRequest& forward,
                                                          const DiscountRequest& payment) const {
    const LgmRateModel<DualFwd>& curve = *CORVANE_TRY(domestic_state_model(forward.market_index));
    const LgmRateModel<DualFwd>& domestic = *CORVANE_TRY(domestic_state_model(discount_index()));
    const LgmRateModel<DualFwd>& paying = *CORVANE_TRY(domestic_state_model(payment.market_index));
    using std::exp;
    const double t = time_of(date);
    const ForwardTimes period = forward_times(forward);
    const double t_start = period.t_start;
    const double t_end = period.t_end;
    const double t_pay = std::max(time_of(payment.maturity), t);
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
        return expectation(paid, paid_slope) * (level + big_h_prime(curve, t_start) * paid_slope * variance);
    }
    // F = (P(t, start) / P(t, end) - 1) / accrual.
    const DualFwd ratio = CORVANE_TRY(discount_bond(curve, t, t_start, zero)) /
                          CORVANE_TRY(discount_bond(curve, t, t_end, zero));
    const DualFwd ratio_slope = big_h(curve, t_end) - big_h(curve, t_start);
    const DualFwd accrual = DualFwd(forward_accrual(forward, period.start, period.end, t_end - t_start));
    return (expectation(ratio * paid, ratio_slope + paid_slope) - expectation(paid, paid_slope)) / accrual;
}

Result<DualFwd> LgmMarketModel::path_dependent(const PathDependentRequest&) const {
    return CoreError::not_implemented("Path-dependent request not supported in LGM rate model");
}

bool LgmMarketModel::slopes_reach_inputs() const {
    return std::any_of(description_.rate_models().begin(), description_.rate_models().end(),
                       [](const auto& entry) { return entry.second.lambda().has_node(); });
}

Result<void> LgmMarketModel::plan_factor_reach(LgmStepPlan& steps) const {
    const std::size_t n_dates = simulation_dates_.size();
    // FX rates and spots read once the path is done may read any date.
    if (n_dates == 0 || factors_.rates.empty() || !dated_fx_reads_.empty() || !spot_reads_.empty()) return {};
    std::vector<std::size_t> states(factors_.rates.size(), 0);
    std::vector<std::size_t> fx(factors_.fx.size(), 0);
    std::vector<std::size_t> integrals(steps.integrals.size(), 0);
    states[0] = n_dates - 1;  // the domestic state carries the numeraire
    std::vector<std::size_t> fx_states(factors_.fx.size(), 0);
    for (std::size_t k = 0; k < factors_.fx.size(); ++k) fx_states[k] = CORVANE_TRY(fx_rate_factor(k));
    const auto reads = [](std::size_t& reach, std::size_t s) { reach = std::max(reach, s); };
    // A coupon compounding on the path reads its integral while a request on its index is answered.
    const auto read_index = [&](const MarketIndex& index, std::size_t s) {
        reads(states[state_position(index)], s);
        for (std::size_t r = 0; r < steps.integrals.size() && r < steps.rates.size(); ++r) {
            if (steps.rates[r].index == index) reads(integrals[r], s);
        }
    };
    const auto read_fx = [&](Currency c, std::size_t s) {
        const auto k = std::find(factors_.fx.begin(), factors_.fx.end(), c);
        if (k == factors_.fx.end()) return;
        const auto position = static_cast<std::size_t>(k - factors_.fx.begin());
        reads(fx[position], s);
        reads(states[fx_states[position]], s);  // its steps read its foreign rate state
    };
    // Each request reaches its factors up to the last date it is answered on.
    constexpr std::size_t unread = std::numeric_limits<std::size_t>::max();
    std::vector<std::size_t> last_read(requests_.size(), unread);
    for (std::size_t s = 0; s < n_dates && s < active_requests_.size(); ++s) {
        for (const std::uint32_t i : active_requests_[s]) {
            const MarketModelRequest& request = requests_[i];
            // Read in ways not traced here: every factor on every step.
            if (request.path_dependent || request.spot) return {};
            last_read[i] = s;
        }
    }
    for (std::size_t i = 0; i < requests_.size(); ++i) {
        const std::size_t s = last_read[i];
        if (s == unread) continue;
        const MarketModelRequest& request = requests_[i];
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

}  // namespace corvane
