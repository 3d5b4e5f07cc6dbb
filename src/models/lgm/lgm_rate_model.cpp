#include "models/lgm/lgm_rate_model.hpp"

#include <algorithm>
#include <cmath>

#include "models/instantaneous_forward.hpp"
#include "models/model_environment.hpp"

namespace corvane {

namespace {

// A plain number entering the arithmetic, as a constant of the number type. On
// active numbers it gets no tape node: a leaf made for it would be dropped with the
// path before anything could read its adjoint, and the operations that use it
// record the same values and the same partials towards their other operands.
template <class T>
T lift(double x) {
    return T(x);
}

template <class T>
bool is_small(const T& lambda) {
    return std::abs(value_of(lambda)) < lgm_small_lambda;
}

template <class T>
Result<void> check_schedule(const std::vector<SigmaNode<T>>& schedule) {
    if (schedule.empty()) return CoreError::invalid_value("LgmRateModel: sigma schedule cannot be empty");
    for (std::size_t i = 1; i < schedule.size(); ++i) {
        if (!(schedule[i].first > schedule[i - 1].first)) {
            return CoreError::invalid_value("LgmRateModel: sigma schedule times must be strictly increasing");
        }
    }
    return {};
}

// zeta(t) on the model's own number type; `lift` decides what becomes a leaf.
template <class T>
T zeta_impl(const std::vector<SigmaNode<T>>& schedule, const T& lambda, double t) {
    using std::exp;
    T total = T(0.0);
    const bool small = is_small(lambda);
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        const double s = k == 0 ? 0.0 : schedule[k].first;
        if (t <= s) break;
        const double e = k + 1 < schedule.size() ? std::min(schedule[k + 1].first, t) : t;
        if (s >= e) continue;
        const T& sigma = schedule[k].second;
        if (small) {
            total = total + sigma * sigma * lift<T>(e - s);
        } else {
            const T two = lift<T>(2.0);
            // At s = 0, exp(2 lambda s) is exactly 1 and has a zero derivative: the
            // constant gives the same value without recording three nodes.
            const T growth = s == 0.0 ? exp(two * lambda * lift<T>(e)) - T(1.0)
                                      : exp(two * lambda * lift<T>(e)) - exp(two * lambda * lift<T>(s));
            total = total + sigma * sigma * growth / (two * lambda);
        }
    }
    return total;
}

// y(t) = integral of alpha^2 H over [0, t], the state's drift under the bank
// account: segment by segment sigma^2 / 2 ((e^{lambda e} H(e))^2 - (e^{lambda s}
// H(s))^2), with e^{lambda u} H(u) = expm1(lambda u) / lambda (no cancellation for
// small lambda); limit sigma^2 (e^2 - s^2) / 2.
double drift_integral(const std::vector<SigmaNode<double>>& schedule, double lambda, double t) {
    double total = 0.0;
    const bool small = is_small(lambda);
    const auto grown_h = [&](double u) { return small ? u : std::expm1(lambda * u) / lambda; };
    for (std::size_t k = 0; k < schedule.size(); ++k) {
        const double s = k == 0 ? 0.0 : schedule[k].first;
        if (t <= s) break;
        const double e = k + 1 < schedule.size() ? std::min(schedule[k + 1].first, t) : t;
        if (s >= e) continue;
        const double sigma = schedule[k].second;
        const double upper = grown_h(e);
        const double lower = grown_h(s);
        total += 0.5 * sigma * sigma * (upper * upper - lower * lower);
    }
    return total;
}

}  // namespace

template <class T>
Result<LgmRateModel<T>> LgmRateModel<T>::create(T lambda, Curve curve, std::vector<SigmaNode<T>> sigma_schedule) {
    CORVANE_TRY(check_schedule(sigma_schedule));
    return LgmRateModel(std::move(sigma_schedule), std::move(curve), std::move(lambda));
}

template <class T>
Result<LgmRateModel<T>> LgmRateModel<T>::from_configuration(const ModelConfiguration& configuration,
                                                            const MarketIndex& curve_index, Curve curve,
                                                            const ModelEnvironment& environment,
                                                            const QuoteSource& quotes, Level level)
    requires std::is_same_v<T, double>
{
    const auto* lgm = std::get_if<ModelConfiguration::Lgm>(&configuration.model);
    if (!lgm) {
        return CoreError::invalid_value("LgmRateModel::from_configuration expects an Lgm model, got " +
                                        debug(configuration));
    }
    if (const GaussianRateModelParameters* fixed = lgm->parameter_source.fixed_parameters()) {
        CORVANE_TRY(check_gaussian_sigma(fixed->sigma));
        return LgmRateModel({{0.0, fixed->sigma}}, std::move(curve), lgm->lambda);
    }
    HullWhite hull_white(lgm->lambda, *curve);
    CORVANE_TRY(environment.calibrate_hull_white_to_volatility(hull_white, curve_index,
                                                               *lgm->parameter_source.calibration(), quotes, level));
    if (!hull_white.vol_func) return CoreError::unexpected("LgmRateModel: calibration produced no vol function");
    std::vector<SigmaNode<double>> schedule = *hull_white.vol_func;
    CORVANE_TRY(check_schedule(schedule));
    return LgmRateModel(std::move(schedule), std::move(curve), lgm->lambda);
}

template <class T>
Result<void> LgmRateModel<T>::generate(std::span<const double> times, std::span<const double> draws,
                                       std::span<double> scenario) const
    requires std::is_same_v<T, double>
{
    if (times.size() != draws.size() || times.size() != scenario.size()) {
        return CoreError::invalid_value("LgmRateModel::generate: times, draws and scenario must have equal length");
    }
    const bool small = is_small(lambda_);
    double x = 0.0;
    double t_prev = 0.0;
    double drift_prev = 0.0;
    for (std::size_t j = 0; j < times.size(); ++j) {
        const double t = times[j];
        if (!(t - t_prev > 0.0)) {
            return CoreError::invalid_value("LgmRateModel::generate: times must be positive and strictly increasing");
        }
        // Short rates are discounted along the path by the bank account, so the state
        // moves under the bank-account measure: drift -alpha^2 H, integrated exactly,
        // and the exact variance zeta(t) - zeta(t_prev) of the step.
        const double dt = t - t_prev;
        const double vol = step_volatility(*this, t_prev, dt);
        const double f = CORVANE_TRY(instantaneous_forward_rate(*curve_, t));
        const double drift = drift_integral(sigma_schedule_, lambda_, t);
        x = x - (drift - drift_prev) + vol * std::sqrt(dt) * draws[j];
        const double z = zeta_impl<double>(sigma_schedule_, lambda_, t);
        const double c = small ? 1.0 : std::exp(-lambda_ * t);
        const double big_c = small ? t : (1.0 - std::exp(-lambda_ * t)) / lambda_ * c;
        scenario[j] = f + c * x + big_c * z;
        t_prev = t;
        drift_prev = drift;
    }
    return {};
}

template <class T>
T big_h(const LgmRateModel<T>& model, double t) {
    using std::exp;
    const T& lambda = model.lambda();
    if (is_small(lambda)) return lift<T>(t);
    return (1.0 - exp((-lambda) * lift<T>(t))) / lambda;
}

template <class T>
T big_h_prime(const LgmRateModel<T>& model, double t) {
    using std::exp;
    const T& lambda = model.lambda();
    if (is_small(lambda)) return T(1.0);
    return exp((-lambda) * lift<T>(t));
}

template <class T>
T alpha(const LgmRateModel<T>& model, double t) {
    using std::exp;
    const T& sigma = sigma_at<T>(model.sigma_schedule(), t);
    if (is_small(model.lambda())) return sigma;
    return sigma * exp(model.lambda() * lift<T>(t));
}

template <class T>
T zeta(const LgmRateModel<T>& model, double t) {
    return zeta_impl<T>(model.sigma_schedule(), model.lambda(), t);
}

template <class T>
Result<T> discount_bond(const LgmRateModel<T>& model, double t, double maturity, const T& x) {
    using std::exp;
    const T df_t = CORVANE_TRY(model.curve().discount_factor_from_time(t));
    const T df_maturity = CORVANE_TRY(model.curve().discount_factor_from_time(maturity));
    const T h_t = big_h(model, t);
    const T h_maturity = big_h(model, maturity);
    const T exponent = -((h_maturity - h_t) * x) - lift<T>(0.5) * (h_maturity * h_maturity - h_t * h_t) * zeta(model, t);
    return df_maturity / df_t * exp(exponent);
}

template <class T>
Result<T> instantaneous_forward(const LgmRateModel<T>& model, double t, double maturity, const T& x) {
    const T forward = CORVANE_TRY(instantaneous_forward_rate(model.curve(), maturity));
    const T h_prime = big_h_prime(model, maturity);
    const T h = big_h(model, maturity);
    return forward + (h_prime * h * zeta(model, t) + h_prime * x);
}

template <class T>
Result<T> numeraire(const LgmRateModel<T>& model, double t, const T& x) {
    const T df = CORVANE_TRY(model.curve().discount_factor_from_time(t));
    const T h = big_h(model, t);
    return numeraire_from(df, h, zeta(model, t), x);
}

template <class T>
T numeraire_from(const T& discount, const T& h, const T& zeta_t, const T& x) {
    using std::exp;
    return exp(h * x + lift<T>(0.5) * h * h * zeta_t) / discount;
}

template <class T>
T step_volatility(const LgmRateModel<T>& model, double t, double dt) {
    if (!(dt > 0.0)) return alpha(model, t);
    return step_volatility_from(model, t, dt, zeta(model, t + dt), zeta(model, t));
}

template <class T>
T step_volatility_from(const LgmRateModel<T>& model, double t, double dt, const T& zeta_end, const T& zeta_start) {
    using std::sqrt;
    // With mean reversion alpha grows along the step; alpha(t) alone would give a
    // long step far less variance than the bonds and numeraire assume. A step with
    // no variance increment (or none at all) keeps alpha(t), so sqrt is never taken
    // at zero where its derivative is infinite.
    if (!(dt > 0.0)) return alpha(model, t);
    const T increment = zeta_end - zeta_start;
    if (!(value_of(increment) > 0.0)) return alpha(model, t);
    return sqrt(increment / lift<T>(dt));
}

template <class T>
T step_state(const LgmRateModel<T>& model, double t, const T& x, double dt, const T& drift, double dw) {
    return x + lift<T>(dt) * drift + lift<T>(dw) * step_volatility(model, t, dt);
}

template <class T>
T foreign_drift(const LgmRateModel<T>& foreign, const LgmRateModel<T>& domestic, double t, double dt,
                double sigma_fx, double rho_fx, double rho_fd) {
    // The volatilities of the step the drift goes with, as in its diffusion.
    const T alpha_f = step_volatility(foreign, t, dt);
    const T alpha_d = step_volatility(domestic, t, dt);
    const T h_d = big_h(domestic, t);
    const T h_f = big_h(foreign, t);
    return lift<T>(rho_fd) * alpha_f * alpha_d * h_d - alpha_f * alpha_f * h_f - lift<T>(sigma_fx) * lift<T>(rho_fx) * alpha_f;
}

template class LgmRateModel<double>;
template class LgmRateModel<DualFwd>;

#define CORVANE_LGM_INSTANTIATE(T)                                                                        \
    template T big_h<T>(const LgmRateModel<T>&, double);                                                  \
    template T big_h_prime<T>(const LgmRateModel<T>&, double);                                            \
    template T alpha<T>(const LgmRateModel<T>&, double);                                                  \
    template T zeta<T>(const LgmRateModel<T>&, double);                                                   \
    template Result<T> discount_bond<T>(const LgmRateModel<T>&, double, double, const T&);                \
    template Result<T> instantaneous_forward<T>(const LgmRateModel<T>&, double, double, const T&);        \
    template Result<T> numeraire<T>(const LgmRateModel<T>&, double, const T&);                            \
    template T numeraire_from<T>(const T&, const T&, const T&, const T&);                                 \
    template T step_volatility<T>(const LgmRateModel<T>&, double, double);                                \
    template T step_volatility_from<T>(const LgmRateModel<T>&, double, double, const T&, const T&);       \
    template T step_state<T>(const LgmRateModel<T>&, double, const T&, double, const T&, double);         \
    template T foreign_drift<T>(const LgmRateModel<T>&, const LgmRateModel<T>&, double, double, double, double, \
                                double);

CORVANE_LGM_INSTANTIATE(double)
CORVANE_LGM_INSTANTIATE(DualFwd)

#undef CORVANE_LGM_INSTANTIATE

}  // namespace corvane
