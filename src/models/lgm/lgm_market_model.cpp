#include "models/lgm/lgm_market_model.hpp"

#include <algorithm>
#include <cmath>

#include "indices/rate_index.hpp"
#include "math/linalg/cholesky.hpp"
#include "models/lgm/model_time_axis.hpp"
#include "models/lgm/normal_keys.hpp"

namespace corvane {

LgmMarketModel::LgmMarketModel(Currency currency, MarketIndex discount_index, Date reference_date,
                               DayCounter day_counter)
    : discount_index_(std::move(discount_index)),
      reference_date_(reference_date),
      day_counter_(day_counter),
      currency_(currency) {}

void LgmMarketModel::add_rate_model(MarketIndex index, LgmRateModel<DualFwd> model) {
    // Read by date: the model's times on its own axis, the curve's on the curve's.
    rate_models_.insert_or_assign(std::move(index), on_model_time_axis(std::move(model), reference_date_, day_counter_));
    prepare();
}

void LgmMarketModel::add_fx_model(Currency c, LgmFxModel model) {
    fx_models_.insert_or_assign(c, std::move(model));
    prepare();
}

void LgmMarketModel::add_equity_model(std::string name, LgmEquityModel model) {
    equity_models_.insert_or_assign(std::move(name), std::move(model));
    prepare();
}

void LgmMarketModel::set_driver(MarketIndex curve, MarketIndex driver) {
    drivers_.insert_or_assign(std::move(curve), std::move(driver));
    prepare();
}

void LgmMarketModel::prepare() {
    plan_.reset();
    integral_plans_.clear();
    integrals_planned_ = false;
    times_.clear();
    times_.push_back(0.0);
    for (Date d : simulation_dates_) times_.push_back(time_of(d));

    std::vector<Currency> currencies;
    for (const auto& entry : fx_models_) currencies.push_back(entry.first);
    std::sort(currencies.begin(), currencies.end());
    std::vector<ModelledCurve> curves;
    for (const auto& entry : rate_models_) {
        const auto driver = drivers_.find(entry.first);
        curves.push_back({entry.first, driver == drivers_.end() ? std::nullopt : std::optional(driver->second)});
    }
    std::vector<MarketIndex> factors{discount_index_};
    fx_rate_factors_.clear();
    for (Currency c : currencies) {
        const std::optional<MarketIndex> curve = factor_curve(c, currency_, curves);
        if (!curve) {
            fx_rate_factors_.emplace_back();
            continue;
        }
        const auto place = std::find(factors.begin(), factors.end(), *curve);
        fx_rate_factors_.emplace_back(static_cast<std::size_t>(place - factors.begin()));
        if (place == factors.end()) factors.push_back(*curve);
    }
    std::vector<std::string> names;
    for (const auto& entry : equity_models_) names.push_back(entry.first);
    std::sort(names.begin(), names.end());

    rate_factors_ = std::move(factors);
    fx_factors_ = std::move(currencies);
    equity_factors_ = std::move(names);
    n_factors_ = fx_factors_.size() + rate_factors_.size() + equity_factors_.size();

    fx_steps_.clear();
    drift_compared_.clear();
    fx_steps_planned_ = false;
    state_reach_.clear();
    fx_reach_.clear();
    integral_reach_.clear();
    step_inputs_.clear();
    if (correlation_) {
        Result<Matrix> loadings = cholesky_factor(*correlation_);
        CORVANE_ASSERT(loadings.ok(), "LGM factor correlation is not positive semi-definite");
        factor_loadings_ = std::move(loadings).take();
        correlation_values_ = *correlation_;
        active_loadings_.assign(n_factors_, std::vector<DualFwd>(n_factors_, DualFwd(0.0)));
        for (std::size_t i = 0; i < n_factors_ && i < factor_loadings_.size(); ++i) {
            for (std::size_t k = 0; k < n_factors_ && k < factor_loadings_[i].size(); ++k) {
                active_loadings_[i][k] = DualFwd(factor_loadings_[i][k]);
            }
        }
    } else if (!factor_correlations_.empty()) {
        Result<std::vector<std::vector<DualFwd>>> loadings =
            correlation_factor(factor_names(), factor_correlations_, currency_);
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
    update_active_requests();
}

void LgmMarketModel::set_correlation(std::optional<std::vector<std::vector<double>>> correlation) {
    correlation_ = std::move(correlation);
    prepare();
}

void LgmMarketModel::correlate_factors(std::vector<FactorCorrelation> pairs) {
    factor_correlations_ = std::move(pairs);
    prepare();
}

void LgmMarketModel::keep_fx_factors(const std::vector<Currency>& currencies) {
    // The factors before, each with its place in the correlation.
    const std::vector<MarketIndex> rates_before = rate_factors_;
    const std::vector<Currency> fx_before = fx_factors_;
    const std::vector<std::string> equities_before = equity_factors_;
    std::optional<std::vector<std::vector<double>>> correlation_before = std::move(correlation_);

    std::erase_if(fx_models_, [&](const auto& entry) {
        return std::find(currencies.begin(), currencies.end(), entry.first) == currencies.end();
    });
    correlation_.reset();
    prepare();
    if (correlation_before) {
        const auto place_in = [](const auto& list, const auto& factor) {
            const auto it = std::find(list.begin(), list.end(), factor);
            CORVANE_ASSERT(it != list.end(), "a kept factor that was not simulated");
            return static_cast<std::size_t>(it - list.begin());
        };
        std::vector<std::size_t> places;
        for (const MarketIndex& index : rate_factors_) places.push_back(place_in(rates_before, index));
        for (const Currency c : fx_factors_) places.push_back(rates_before.size() + place_in(fx_before, c));
        for (const std::string& name : equity_factors_) {
            places.push_back(rates_before.size() + fx_before.size() + place_in(equities_before, name));
        }
        std::vector<std::vector<double>> block(places.size(), std::vector<double>(places.size()));
        for (std::size_t i = 0; i < places.size(); ++i) {
            for (std::size_t k = 0; k < places.size(); ++k) block[i][k] = (*correlation_before)[places[i]][places[k]];
        }
        correlation_ = std::move(block);
        prepare();
    }
}

void LgmMarketModel::update_active_requests() {
    plan_.reset();
    active_requests_ = answered_requests(requests_, request_dates_, prepared_, simulation_dates_);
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

namespace {

std::string factor_text(const FactorName& name, Currency domestic) {
    if (const auto* index = std::get_if<MarketIndex>(&name)) return index->to_string();
    if (const auto* currency = std::get_if<Currency>(&name)) return "FX " + to_string(*currency) + to_string(domestic);
    return std::get<std::string>(name);
}

}  // namespace

Result<std::vector<std::vector<DualFwd>>> correlation_factor(const std::vector<FactorName>& factors,
                                                             const std::vector<FactorCorrelation>& pairs,
                                                             Currency domestic) {
    const std::size_t n = factors.size();
    std::vector<std::vector<DualFwd>> matrix(n, std::vector<DualFwd>(n, DualFwd(0.0)));
    for (std::size_t i = 0; i < n; ++i) matrix[i][i] = DualFwd(1.0);
    const auto position = [&](const FactorName& name) {
        return static_cast<std::size_t>(std::find(factors.begin(), factors.end(), name) - factors.begin());
    };
    for (const FactorCorrelation& pair : pairs) {
        const std::size_t a = position(pair.first);
        const std::size_t b = position(pair.second);
        if (a >= n || b >= n || a == b) continue;
        matrix[a][b] = pair.rho;
        matrix[b][a] = pair.rho;
    }
    std::array<std::size_t, 2> refused{};
    Result<std::vector<std::vector<DualFwd>>> loadings = cholesky_factor(matrix, &refused);
    if (loadings.ok()) return loadings;
    auto [row, column] = refused;
    if (row == column) {
        // A negative pivot: the row's last correlation with an earlier factor, the one
        // that took it past what the others left.
        for (std::size_t k = 0; k < row; ++k) {
            if (matrix[row][k].v() != 0.0) column = k;
        }
    }
    return CoreError::invalid_value("Factor correlation is not positive semi-definite at the pair " +
                                    factor_text(factors[std::min(row, column)], domestic) + " and " +
                                    factor_text(factors[std::max(row, column)], domestic));
}

std::vector<FactorName> LgmMarketModel::factor_names() const {
    std::vector<FactorName> names;
    for (const MarketIndex& index : rate_factors_) names.emplace_back(index);
    for (Currency c : fx_factors_) names.emplace_back(c);
    for (const std::string& name : equity_factors_) names.emplace_back(name);
    return names;
}

double LgmMarketModel::time_of(Date date) const { return year_fraction(day_counter_, reference_date_, date); }

double LgmMarketModel::forward_accrual(const ForwardRequest& request, Date start, Date end, double model_step) {
    const Result<const RateIndex*> rate_index = request.market_index.to_rate_index();
    if (!rate_index) return model_step;
    return year_fraction((*rate_index)->rate_definition().day_counter, start, end);
}

const LgmRateModel<DualFwd>& LgmMarketModel::rate_model_at(const MarketIndex& index) const {
    const auto it = rate_models_.find(index);
    if (it == rate_models_.end()) throw InternalFault("no entry found for key");
    return it->second;
}

const MarketIndex& LgmMarketModel::state_index(const MarketIndex& index) const {
    const auto driver = drivers_.find(index);
    return driver == drivers_.end() ? index : driver->second;
}

std::size_t LgmMarketModel::state_position(const MarketIndex& index) const {
    const MarketIndex& state = state_index(index);
    const auto position = std::find(rate_factors_.begin(), rate_factors_.end(), state);
    if (position != rate_factors_.end()) return static_cast<std::size_t>(position - rate_factors_.begin());
    const std::optional<Currency> of = curve_currency(state);
    if (of && *of != currency_ && std::find(fx_factors_.begin(), fx_factors_.end(), *of) != fx_factors_.end()) {
        throw InternalFault("curve " + index.to_string() + " reads the state of " + state.to_string() +
                            ", which is not the rate factor of " + to_string(*of));
    }
    return 0;
}

const DualFwd& LgmMarketModel::request_state(const MarketIndex& index, const std::vector<DualFwd>& states) const {
    return states[state_position(index)];
}

std::optional<double> LgmMarketModel::index_date_value(const MarketIndex& index, Date date) const {
    const auto values = index_date_values_.find(state_index(index));
    if (values == index_date_values_.end()) return std::nullopt;
    const auto value = values->second.find(date);
    return value == values->second.end() ? std::nullopt : std::optional(value->second);
}

std::optional<double> LgmMarketModel::currency_date_value(Currency c, Date date) const {
    const auto values = currency_date_values_.find(c);
    if (values == currency_date_values_.end()) return std::nullopt;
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
    prepare();
}

void LgmMarketModel::set_requests(std::vector<MarketModelRequest> new_requests) {
    set_shared_requests(std::make_shared<const std::vector<MarketModelRequest>>(std::move(new_requests)));
}

void LgmMarketModel::set_shared_requests(std::shared_ptr<const std::vector<MarketModelRequest>> new_requests) {
    CORVANE_ASSERT(new_requests != nullptr, "market model without a request list");
    request_dates_.assign(new_requests->size(), Date::null());
    prepared_ = false;
    shared_requests_ = std::move(new_requests);
    requests_ = *shared_requests_;
    index_read_.clear();
    index_read_answers_.clear();
    forward_uses_.clear();
    update_active_requests();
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
        const Currency quote_currency = request.fx_quote_currency.value_or(currency_);
        if (quote_currency == currency_ || quote_currency == *request.fx_currency) {
            response.fx_state = quote_currency == currency_ ? base : DualFwd(1.0);
        } else {
            response.fx_state = base / CORVANE_TRY(fx_state(observed, quote_currency));
        }
    }
    if (request.spot) response.spot = CORVANE_TRY(spot(date, *request.spot));
    if (request.path_dependent) return path_dependent(*request.path_dependent).error();
    return response;
}

Result<DualFwd> LgmMarketModel::discount(Date date, const DiscountRequest& request) const {
    const auto it = rate_models_.find(request.market_index);
    if (it == rate_models_.end()) return CoreError::not_found("Curve model for " + request.market_index.to_string());
    const double t = time_of(date);
    const double maturity = time_of(request.maturity);
    const DualFwd x(index_date_value(request.market_index, date).value_or(0.0));
    return discount_bond(it->second, t, maturity, x);
}

Result<DualFwd> LgmMarketModel::forward(Date date, const ForwardRequest& request) const {
    const auto it = rate_models_.find(request.market_index);
    if (it == rate_models_.end()) return CoreError::not_found("Curve model for " + request.market_index.to_string());
    const LgmRateModel<DualFwd>& model = it->second;
    const double t = time_of(date);
    const DualFwd x(index_date_value(request.market_index, date).value_or(0.0));
    const Date start = request.start.is_null() ? request.fixing_date : request.start;
    const Date end = request.end.is_null() ? request.fixing_date : request.end;
    const double t_start = time_of(start);
    const double t_end = time_of(end);
    if (std::abs(t_end - t_start) < lgm_min_step) return instantaneous_forward(model, t, t_start, x);
    const DualFwd p_start = CORVANE_TRY(discount_bond(model, t, t_start, x));
    const DualFwd p_end = CORVANE_TRY(discount_bond(model, t, t_end, x));
    return (p_start / p_end - 1.0) / forward_accrual(request, start, end, t_end - t_start);
}

Result<DualFwd> LgmMarketModel::fx_state(Date date, Currency c) const {
    if (c == currency_) return DualFwd(1.0);
    if (const std::optional<double> value = currency_date_value(c, date)) return DualFwd(*value);
    return CoreError::not_found("FX state for " + to_string(c) + " at " + date.to_string());
}

Result<DualFwd> LgmMarketModel::spot(Date date, const SpotRequest& request) const {
    const auto it = fx_index_currency_.find(request.market_index);
    if (it == fx_index_currency_.end()) {
        return CoreError::not_implemented("Spot request not supported in LGM rate model");
    }
    if (const std::optional<double> value = currency_date_value(it->second, date)) {
        return DualFwd(*value);
    }
    return CoreError::not_found("FX state for " + to_string(it->second) + " at " + date.to_string());
}

Result<const LgmRateModel<DualFwd>*> LgmMarketModel::domestic_state_model(const MarketIndex& index) const {
    const auto it = rate_models_.find(index);
    if (it == rate_models_.end()) return CoreError::not_found("Curve model for " + index.to_string());
    if (state_position(index) != 0) {
        return CoreError::not_implemented("expected deflated value of " + index.to_string() +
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
    const LgmRateModel<DualFwd>& domestic = *CORVANE_TRY(domestic_state_model(discount_index_));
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
    const LgmRateModel<DualFwd>& domestic = *CORVANE_TRY(domestic_state_model(discount_index_));
    const LgmRateModel<DualFwd>& paying = *CORVANE_TRY(domestic_state_model(payment.market_index));
    using std::exp;
    const double t = time_of(date);
    const Date start = forward.start.is_null() ? forward.fixing_date : forward.start;
    const Date end = forward.end.is_null() ? forward.fixing_date : forward.end;
    const double t_start = time_of(start);
    const double t_end = time_of(end);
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
    if (std::abs(t_end - t_start) < lgm_min_step) {
        // f(t, T | x) = f(t, T | 0) + H'(T) x, and E[x exp(a x)] = a zeta exp(a^2 zeta / 2).
        const DualFwd level = CORVANE_TRY(instantaneous_forward(curve, t, t_start, zero));
        return expectation(paid, paid_slope) * (level + big_h_prime(curve, t_start) * paid_slope * variance);
    }
    // F = (P(t, start) / P(t, end) - 1) / accrual.
    const DualFwd ratio = CORVANE_TRY(discount_bond(curve, t, t_start, zero)) /
                          CORVANE_TRY(discount_bond(curve, t, t_end, zero));
    const DualFwd ratio_slope = big_h(curve, t_end) - big_h(curve, t_start);
    const DualFwd accrual = DualFwd(forward_accrual(forward, start, end, t_end - t_start));
    return (expectation(ratio * paid, ratio_slope + paid_slope) - expectation(paid, paid_slope)) / accrual;
}

Result<DualFwd> LgmMarketModel::path_dependent(const PathDependentRequest&) const {
    return CoreError::not_implemented("Path-dependent request not supported in LGM rate model");
}

bool LgmMarketModel::slopes_reach_inputs() const {
    return std::any_of(rate_models_.begin(), rate_models_.end(),
                       [](const auto& entry) { return entry.second.lambda().has_node(); });
}

}  // namespace corvane
