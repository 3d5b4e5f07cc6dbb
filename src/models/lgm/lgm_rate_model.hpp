// LgmRateModel: the one-factor linear Gaussian model of one curve. With mean
// reversion lambda and a piecewise-constant sigma, the state x has no drift under
// the model's numeraire and dx = alpha(t) dW, alpha(t) = sigma(t) e^{lambda t};
// H(t) = (1 - e^{-lambda t}) / lambda and zeta(t) = integral of alpha^2 give the
// bonds, forwards and numeraire conditional on x.
//
// On plain numbers it is the model of the Monte Carlo simulations (`generate` is
// its path callback); on active numbers it is the rate component of the LGM market
// model. Every formula switches to its lambda -> 0 limit when |lambda| < lgm_small_lambda
// (tested on the value, so the limits carry no dependence on lambda). On active
// numbers the plain numbers entering the arithmetic (times, step lengths,
// increments, the constants 0.5 and 2) are constants without tape nodes: no
// sensitivity to them is ever read, and a leaf per use would only lengthen every
// path's tape.
#pragma once

#include <memory>
#include <span>
#include <vector>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "models/model_configuration.hpp"
#include "quotes/level.hpp"
#include "quotes/quote_store.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane {

class ModelEnvironment;

// A lambda of smaller size takes every formula's lambda -> 0 limit, wherever the
// model is set up or stepped, so that a plan and the paths agree on it.
inline constexpr double lgm_small_lambda = 1e-14;
// Two model times closer than this are one: a step or a forward's period shorter is
// none (no step taken, an instantaneous forward), alike for planning and stepping.
inline constexpr double lgm_min_step = 1e-14;

template <class T>
class LgmRateModel {
public:
    using Curve = std::shared_ptr<const YieldTermStructure<T>>;

    // InvalidValue "LgmRateModel: sigma schedule cannot be empty", or "...times
    // must be strictly increasing" (equal, smaller or NaN times). Lambda and the
    // sigmas are not checked.
    static Result<LgmRateModel> create(T lambda, Curve curve, std::vector<SigmaNode<T>> sigma_schedule);

    // The plain model of an Lgm configuration: a fixed sigma gives the single node
    // (0, sigma); a calibrated one the nodes of a Hull-White calibration with alpha
    // = lambda on the same curve, the curve of `curve_index`.
    static Result<LgmRateModel> from_configuration(const ModelConfiguration& configuration,
                                                   const MarketIndex& curve_index, Curve curve,
                                                   const ModelEnvironment& environment, const QuoteSource& quotes,
                                                   Level level)
        requires std::is_same_v<T, double>;

    // Short rates at `times` from one standard normal per time, into `scenario`,
    // simulated under the bank-account measure so that exp(-integral of r)
    // averages to the curve's discount factors.
    Result<void> generate(std::span<const double> times, std::span<const double> draws,
                          std::span<double> scenario) const
        requires std::is_same_v<T, double>;

    const std::vector<SigmaNode<T>>& sigma_schedule() const { return sigma_schedule_; }
    const YieldTermStructure<T>& curve() const { return *curve_; }
    const Curve& shared_curve() const { return curve_; }
    const T& lambda() const { return lambda_; }

private:
    LgmRateModel(std::vector<SigmaNode<T>> schedule, Curve curve, T lambda)
        : sigma_schedule_(std::move(schedule)), curve_(std::move(curve)), lambda_(std::move(lambda)) {}

    std::vector<SigmaNode<T>> sigma_schedule_;
    Curve curve_;
    T lambda_;
};

template <class T>
T big_h(const LgmRateModel<T>& model, double t);
// H'(t) = e^{-lambda t}.
template <class T>
T big_h_prime(const LgmRateModel<T>& model, double t);
template <class T>
T alpha(const LgmRateModel<T>& model, double t);
template <class T>
T zeta(const LgmRateModel<T>& model, double t);
// P(t, T | x); curve errors pass through (DF(t) asked first).
template <class T>
Result<T> discount_bond(const LgmRateModel<T>& model, double t, double maturity, const T& x);
// f(t, T | x) = f(0, T) + H'(T) (x + H(T) zeta(t)), f(0, T) the curve's
// instantaneous forward; the short rate is instantaneous_forward(t, t, x).
template <class T>
Result<T> instantaneous_forward(const LgmRateModel<T>& model, double t, double maturity, const T& x);
template <class T>
Result<T> numeraire(const LgmRateModel<T>& model, double t, const T& x);
// The same from the curve's discount factor, H and zeta at t, for a caller that
// has them already.
template <class T>
T numeraire_from(const T& discount, const T& h, const T& zeta_t, const T& x);
// sqrt((zeta(t + dt) - zeta(t)) / dt): the volatility that gives a step of length
// dt the state's exact variance over it; alpha(t) when dt or the increment is not
// positive.
template <class T>
T step_volatility(const LgmRateModel<T>& model, double t, double dt);
// The same from zeta(t + dt) and zeta(t), for a caller that has them already.
template <class T>
T step_volatility_from(const LgmRateModel<T>& model, double t, double dt, const T& zeta_end, const T& zeta_start);
// x + dt drift + dW step_volatility(t, dt), dW = sqrt(dt) times a (correlated)
// standard normal.
template <class T>
T step_state(const LgmRateModel<T>& model, double t, const T& x, double dt, const T& drift, double dw);
// Drift of a foreign rate state under the domestic measure over the step [t, t +
// dt], with the step volatilities of both models.
template <class T>
T foreign_drift(const LgmRateModel<T>& foreign, const LgmRateModel<T>& domestic, double t, double dt,
                double sigma_fx, double rho_fx, double rho_fd);

extern template class LgmRateModel<double>;
extern template class LgmRateModel<DualFwd>;

}  // namespace corvane
