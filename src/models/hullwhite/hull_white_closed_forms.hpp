// Closed-form Hull-White option values. Each is written for any piecewise-constant
// sigma through the variance v of the model's state at the option's expiry (the
// integral of sigma(u)^2 exp(-2a(T - u)) from 0 to T), on plain or active numbers
// (an active curve carries the values' dependence on it); the forms under one flat
// sigma, with the mean reversion read from a HullWhite model (its vol_func is
// never read), pass v = sigma^2 (1 - exp(-2aT)) / (2a). The put on a zero-coupon
// bond, and the swaption as the option on its swap's value over the model's state
// (equal to Jamshidian's decomposition where that holds). Values are prices per
// unit notional read off the curve's discount factors P(t) at times. Without mean
// reversion (|a| < 1e-12) the formulas take their a -> 0 limits.
//
// A swaption whose index is projected on one curve P and discounted on another D
// is the option on its own swap: the model lives on D and the basis between P and
// D is held deterministic, so the swap's value at expiry is a sum of zero-coupon
// bonds on D of either sign. That option is the integral of the swap's value over
// the state, split where it changes sign (state_swap_option.hpp): each bond, the
// basis amounts among them, is one term of it, not an option of its own.
#pragma once

#include <span>
#include <utility>
#include <vector>

#include "foundation/errors/result.hpp"
#include "instruments/option_kinds.hpp"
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
// The option on that bond a swaption of `type` splits into: the put for a payer,
// the call for a receiver, each worth its intrinsic value without variance.
template <class T>
Result<T> hull_white_zero_bond_option(SwaptionType type, double alpha, double expiry, double bond_maturity,
                                      const T& strike, const T& state_variance, const YieldTermStructure<T>& curve);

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
// accrual tau_i); 0 without coupons: the option on its swap below.
template <class T>
Result<T> hull_white_swaption_price(double alpha, const T& strike, double expiry,
                                    std::span<const std::pair<double, double>> coupons, const T& state_variance,
                                    const YieldTermStructure<T>& curve);
Result<double> hull_white_swaption_price(const HullWhite& model, double strike, double expiry,
                                         std::span<const std::pair<double, double>> coupons, double sigma,
                                         const YieldTermStructure<double>& curve);

// An amount per unit notional paid at model time `time`: one zero-coupon bond of a
// swap's value at an option's expiry.
template <class T>
struct SwapBond {
    double time = 0.0;
    T amount;
};

// The swaption of `type` and expiry T (per unit notional) on a payer swap worth
// sum_k amount_k D(T, t_k; r) at T (bonds paid at T or later, in any order), the
// model on `discount`, read once at T and at each bond's time: the option on the
// swap's value over the model's state (state_swap_option.hpp), the one route of
// every Hull-White swaption.
template <class T>
Result<T> hull_white_swap_option(double alpha, SwaptionType type, double expiry,
                                 std::span<const SwapBond<T>> payer_swap, const T& state_variance,
                                 const YieldTermStructure<T>& discount);

// A floating coupon per unit notional on model times: it pays P(start) / P(end) - 1
// plus `accrued_spread` at `payment`, P the curve its index is projected on (a
// term rate's forward, or the overnight rate compounded over the period).
struct ProjectedCoupon {
    double start = 0.0;
    double end = 0.0;
    double payment = 0.0;
    double accrued_spread = 0.0;
};

// The payer swap of one fixed leg (its interest per coupon, paid at the coupons'
// times) against floating coupons, as bonds on the discount curve D at an option's
// expiry T: each floating coupon is D(T, start) - D(T, end) plus a basis amount at
// its payment whose value today makes up the coupon's value on the two curves
// (P(start) / P(end) - 1 + spread, paid on D); each fixed coupon pays -interest.
// Bonds of one time are summed, in time order. The swaption below treats a bond
// paid before its expiry as a fault of the caller.
template <class T>
Result<std::vector<SwapBond<T>>> deterministic_basis_payer_swap(std::span<const SwapBond<T>> fixed_interest,
                                                                std::span<const ProjectedCoupon> floating,
                                                                const YieldTermStructure<T>& projection,
                                                                const YieldTermStructure<T>& discount);

// The swaption of `type` and expiry T (per unit notional) on that swap, the model
// on `discount`, each curve read once at each of the swap's times: the option on
// its swap as above.
template <class T>
Result<T> hull_white_two_curve_swaption(double alpha, SwaptionType type, double expiry,
                                        std::span<const SwapBond<T>> fixed_interest,
                                        std::span<const ProjectedCoupon> floating, const T& state_variance,
                                        const YieldTermStructure<T>& projection,
                                        const YieldTermStructure<T>& discount);

}  // namespace corvane
