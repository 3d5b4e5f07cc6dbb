// Closed-form Hull-White option values. Each is written for any piecewise-constant
// sigma through the variance v of the model's state at the option's expiry (the
// integral of sigma(u)^2 exp(-2a(T - u)) from 0 to T), on plain or active numbers
// (an active curve carries the values' dependence on it); the forms under one flat
// sigma, with the mean reversion read from a HullWhite model (its vol_func is
// never read), pass v = sigma^2 (1 - exp(-2aT)) / (2a). The put on a zero-coupon
// bond and the payer swaption by Jamshidian's decomposition. Values are prices per
// unit notional read off the curve's discount factors P(t) at times. Without mean
// reversion (|a| < 1e-12) the formulas take their a -> 0 limits.
#pragma once

#include <span>
#include <utility>

#include "core/errors/result.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"

namespace corvane {

// The state variance at `expiry` under one flat sigma.
double hull_white_flat_state_variance(double alpha, double sigma, double expiry);

// Put with expiry T on the zero-coupon bond maturing at S, strike X. When the
// option has no variance left (T <= 0 or v = 0) it is worth its intrinsic value
// max(X P(T) - P(S), 0).
template <class T>
Result<T> hull_white_zero_bond_put(double alpha, double expiry, double bond_maturity, const T& strike,
                                   const T& state_variance, const YieldTermStructure<T>& curve);
Result<double> hull_white_zero_bond_put(const HullWhite& model, double expiry, double bond_maturity,
                                        double strike, double sigma, const YieldTermStructure<double>& curve);

// (A, B) with P(T, t; r) = A exp(-B r) at expiry T for a bond paying at t; curve
// queries P(T), P(t) and the instantaneous forward at T, in that order.
template <class T>
Result<std::pair<T, double>> hull_white_bond_factor(double alpha, double expiry, double payment,
                                                    const T& state_variance, const YieldTermStructure<T>& curve);
Result<std::pair<double, double>> hull_white_bond_factor(const HullWhite& model, double expiry, double payment,
                                                         double sigma, const YieldTermStructure<double>& curve);

// Sum over coupons (t_i, c_i) of c_i P(T, t_i; r); a coupon whose discount factors
// fail counts as 0. An empty list gives -0.0.
double sum_coupon_bond_values(std::span<const std::pair<double, double>> coupons, const HullWhite& model,
                              double expiry, double sigma, const YieldTermStructure<double>& curve,
                              double short_rate);

// Payer swaption of strike K and expiry T on fixed coupons (payment time t_i,
// accrual tau_i); 0 without coupons. The critical short rate is found on plain
// values; on active numbers one Newton step carries its dependence on the inputs.
// With `coupon_weights` (one per coupon), each coupon's bond option is multiplied
// by its weight (a discount ratio carrying it to another discount curve).
template <class T>
Result<T> hull_white_swaption_price(double alpha, const T& strike, double expiry,
                                    std::span<const std::pair<double, double>> coupons, const T& state_variance,
                                    const YieldTermStructure<T>& curve, std::span<const T> coupon_weights = {});
Result<double> hull_white_swaption_price(const HullWhite& model, double strike, double expiry,
                                         std::span<const std::pair<double, double>> coupons, double sigma,
                                         const YieldTermStructure<double>& curve);

}  // namespace corvane
