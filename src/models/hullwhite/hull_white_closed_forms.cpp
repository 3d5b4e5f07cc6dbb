#include "models/hullwhite/hull_white_closed_forms.hpp"

#include <algorithm>
#include <cmath>
#include <type_traits>
#include <vector>

#include "core/errors/internal_fault.hpp"
#include "math/normal_distribution.hpp"
#include "models/instantaneous_forward.hpp"

namespace corvane {

namespace {

constexpr double small_alpha = 1e-12;
constexpr double half_max = 8.988465674311579e307;

// (1 - e^{-a tau}) / a, tau in the limit a -> 0.
double reversion_factor(double a, double tau) {
    if (std::abs(a) < small_alpha) return tau;
    return (1.0 - std::exp(-a * tau)) / a;
}

double midpoint(double lo, double hi) {
    if (std::abs(hi) > half_max || std::abs(lo) > half_max) return hi * 0.5 + lo * 0.5;
    return (hi + lo) * 0.5;
}

// The short rate r* at which the coupon bond sum c_i A_i exp(-B_i r) equals 1, on
// plain values: brackets from +-0.5 doubling, then 200 halvings.
double critical_short_rate(const std::vector<double>& c, const std::vector<double>& a, const std::vector<double>& b) {
    const auto bond_sum = [&](double r) {
        double sum = -0.0;
        for (std::size_t i = 0; i < c.size(); ++i) sum += c[i] * a[i] * std::exp(-b[i] * r);
        return sum;
    };
    double lo = -0.5;
    for (int i = 0; i < 60 && !(bond_sum(lo) >= 1.0); ++i) lo = 2.0 * lo;
    double hi = 0.5;
    for (int i = 0; i < 60 && !(bond_sum(hi) <= 1.0); ++i) hi = 2.0 * hi;
    for (int i = 0; i < 200; ++i) {
        const double mid = midpoint(lo, hi);
        if (bond_sum(mid) > 1.0) {
            lo = mid;
        } else {
            hi = mid;
        }
    }
    return midpoint(lo, hi);
}

}  // namespace

double hull_white_flat_state_variance(double alpha, double sigma, double expiry) {
    const double variance_time =
        std::abs(alpha) < small_alpha ? expiry : (1.0 - std::exp(-2.0 * alpha * expiry)) / (2.0 * alpha);
    return (sigma * sigma) * variance_time;
}

template <class T>
Result<T> hull_white_zero_bond_put(double alpha, double expiry, double bond_maturity, const T& strike,
                                   const T& state_variance, const YieldTermStructure<T>& curve) {
    using std::log;
    using std::max;
    using std::sqrt;
    const T p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    const T p_s = CORVANE_TRY(curve.discount_factor_from_time(bond_maturity));
    const double b = reversion_factor(alpha, bond_maturity - expiry);
    // No variance left: the formula's limit is the intrinsic value.
    if (!(expiry > 0.0) || !(value_of(state_variance) > 0.0) || b == 0.0) return max(strike * p_t - p_s, T(0.0));
    const T sigma_p = b * sqrt(state_variance);
    const T h = (0.5 * (sigma_p * sigma_p) + log(p_s / (strike * p_t))) / sigma_p;
    return (strike * p_t) * normal_cdf(sigma_p - h) - p_s * normal_cdf(-h);
}

template <class T>
Result<std::pair<T, double>> hull_white_bond_factor(double alpha, double expiry, double payment,
                                                    const T& state_variance, const YieldTermStructure<T>& curve) {
    using std::exp;
    using std::log;
    const T p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    const T p_i = CORVANE_TRY(curve.discount_factor_from_time(payment));
    const double b = reversion_factor(alpha, payment - expiry);
    const T f_t = CORVANE_TRY(instantaneous_forward_rate(curve, expiry));
    const T big_a = exp(((-0.5 * b) * b) * state_variance + b * f_t + log(p_i / p_t));
    return std::pair<T, double>{big_a, b};
}

template <class T>
Result<T> hull_white_swaption_price(double alpha, const T& strike, double expiry,
                                    std::span<const std::pair<double, double>> coupons, const T& state_variance,
                                    const YieldTermStructure<T>& curve, std::span<const T> coupon_weights) {
    using std::exp;
    if (coupons.empty()) return T(0.0);
    CORVANE_ASSERT(coupon_weights.empty() || coupon_weights.size() == coupons.size(), "one weight per coupon");
    std::vector<T> flows;
    std::vector<T> factors;
    std::vector<double> reversions;
    for (std::size_t i = 0; i < coupons.size(); ++i) {
        const auto& [t_i, tau_i] = coupons[i];
        flows.push_back(i + 1 == coupons.size() ? tau_i * strike + 1.0 : tau_i * strike);
        const auto [big_a, b] = CORVANE_TRY(hull_white_bond_factor<T>(alpha, expiry, t_i, state_variance, curve));
        factors.push_back(big_a);
        reversions.push_back(b);
    }
    std::vector<double> plain_flows;
    std::vector<double> plain_factors;
    for (std::size_t i = 0; i < flows.size(); ++i) {
        plain_flows.push_back(value_of(flows[i]));
        plain_factors.push_back(value_of(factors[i]));
    }
    const double root = critical_short_rate(plain_flows, plain_factors, reversions);
    T critical_rate(root);
    if constexpr (!std::is_same_v<T, double>) {
        // One Newton step from the plain root: dr* = -dF / F' with F(r) = sum c A e^{-B r} - 1.
        T residual(-1.0);
        double slope = 0.0;
        for (std::size_t i = 0; i < flows.size(); ++i) {
            const double decay = std::exp(-reversions[i] * root);
            residual = residual + (flows[i] * factors[i]) * decay;
            slope -= reversions[i] * plain_flows[i] * plain_factors[i] * decay;
        }
        if (slope != 0.0) critical_rate = root - (residual - T(value_of(residual))) / slope;
    }
    T value(0.0);
    for (std::size_t i = 0; i < flows.size(); ++i) {
        const T bond_strike = factors[i] * exp(-reversions[i] * critical_rate);
        const T put = CORVANE_TRY(
            hull_white_zero_bond_put<T>(alpha, expiry, coupons[i].first, bond_strike, state_variance, curve));
        if (coupon_weights.empty()) {
            value = value + flows[i] * put;
        } else {
            value = value + (flows[i] * put) * coupon_weights[i];
        }
    }
    return value;
}

Result<double> hull_white_zero_bond_put(const HullWhite& model, double expiry, double bond_maturity, double strike,
                                        double sigma, const YieldTermStructure<double>& curve) {
    return hull_white_zero_bond_put<double>(model.alpha, expiry, bond_maturity, strike,
                                            hull_white_flat_state_variance(model.alpha, sigma, expiry), curve);
}

Result<std::pair<double, double>> hull_white_bond_factor(const HullWhite& model, double expiry, double payment,
                                                         double sigma, const YieldTermStructure<double>& curve) {
    return hull_white_bond_factor<double>(model.alpha, expiry, payment,
                                          hull_white_flat_state_variance(model.alpha, sigma, expiry), curve);
}

double sum_coupon_bond_values(std::span<const std::pair<double, double>> coupons, const HullWhite& model,
                              double expiry, double sigma, const YieldTermStructure<double>& curve,
                              double short_rate) {
    double sum = -0.0;
    for (const auto& [t_i, c_i] : coupons) {
        const Result<std::pair<double, double>> factor = hull_white_bond_factor(model, expiry, t_i, sigma, curve);
        // A coupon the curve cannot price counts as 0 in the root search.
        const double big_a = factor ? factor->first : 0.0;
        const double b = factor ? factor->second : reversion_factor(model.alpha, t_i - expiry);
        sum += c_i * big_a * std::exp(-b * short_rate);
    }
    return sum;
}

Result<double> hull_white_swaption_price(const HullWhite& model, double strike, double expiry,
                                         std::span<const std::pair<double, double>> coupons, double sigma,
                                         const YieldTermStructure<double>& curve) {
    return hull_white_swaption_price<double>(model.alpha, strike, expiry, coupons,
                                             hull_white_flat_state_variance(model.alpha, sigma, expiry), curve);
}

template Result<double> hull_white_zero_bond_put<double>(double, double, double, const double&, const double&,
                                                         const YieldTermStructure<double>&);
template Result<DualFwd> hull_white_zero_bond_put<DualFwd>(double, double, double, const DualFwd&, const DualFwd&,
                                                           const YieldTermStructure<DualFwd>&);
template Result<std::pair<double, double>> hull_white_bond_factor<double>(double, double, double, const double&,
                                                                          const YieldTermStructure<double>&);
template Result<std::pair<DualFwd, double>> hull_white_bond_factor<DualFwd>(double, double, double, const DualFwd&,
                                                                            const YieldTermStructure<DualFwd>&);
template Result<double> hull_white_swaption_price<double>(double, const double&, double,
                                                          std::span<const std::pair<double, double>>, const double&,
                                                          const YieldTermStructure<double>&, std::span<const double>);
template Result<DualFwd> hull_white_swaption_price<DualFwd>(double, const DualFwd&, double,
                                                            std::span<const std::pair<double, double>>, const DualFwd&,
                                                            const YieldTermStructure<DualFwd>&,
                                                            std::span<const DualFwd>);

}  // namespace corvane
