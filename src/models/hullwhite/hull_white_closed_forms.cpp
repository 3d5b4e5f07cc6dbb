#include "models/hullwhite/hull_white_closed_forms.hpp"

#include <algorithm>
#include <cmath>
#include <vector>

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

}  // namespace

Result<double> hull_white_zero_bond_put(const HullWhite& model, double expiry, double bond_maturity,
                                        double strike, double sigma, const YieldTermStructure<double>& curve) {
    const double a = model.alpha;
    const double p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    const double p_s = CORVANE_TRY(curve.discount_factor_from_time(bond_maturity));
    const double b = reversion_factor(a, bond_maturity - expiry);
    const double variance_time =
        std::abs(a) < small_alpha ? expiry : (1.0 - std::exp(-2.0 * a * expiry)) / (2.0 * a);
    const double sigma_p = expiry > 0.0 ? b * sigma * std::sqrt(variance_time) : 0.0;
    // No variance left: the formula's limit is the intrinsic value.
    if (sigma_p == 0.0) return std::max(strike * p_t - p_s, 0.0);
    const double h = std::fma(0.5 * sigma_p, sigma_p, std::log(p_s / (strike * p_t))) / sigma_p;
    return std::fma(strike * p_t, normal_cdf(sigma_p - h), -p_s * normal_cdf(-h));
}

Result<std::pair<double, double>> hull_white_bond_factor(const HullWhite& model, double expiry, double payment,
                                                         double sigma, const YieldTermStructure<double>& curve) {
    const double a = model.alpha;
    const double p_t = CORVANE_TRY(curve.discount_factor_from_time(expiry));
    const double p_i = CORVANE_TRY(curve.discount_factor_from_time(payment));
    const double b = reversion_factor(a, payment - expiry);
    const double f_t = CORVANE_TRY(instantaneous_forward_rate(curve, expiry));
    const double convexity = std::abs(a) < small_alpha
                                 ? -0.5 * (sigma * sigma) * expiry
                                 : ((1.0 - std::exp(-2.0 * a * expiry)) * (sigma * sigma)) / (-4.0 * a);
    const double big_a = std::exp(std::fma(convexity * b, b, std::fma(b, f_t, std::log(p_i / p_t))));
    return std::pair{big_a, b};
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
    if (coupons.empty()) return 0.0;
    std::vector<std::pair<double, double>> flows;
    flows.reserve(coupons.size());
    for (const auto& [t_i, tau_i] : coupons) flows.emplace_back(t_i, tau_i * strike);
    flows.back().second = std::fma(coupons.back().second, strike, 1.0);

    const auto bond_sum = [&](double r) { return sum_coupon_bond_values(flows, model, expiry, sigma, curve, r); };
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
    const double critical_rate = midpoint(lo, hi);

    double value = 0.0;
    for (const auto& [t_i, c_i] : flows) {
        const auto [big_a, b] = CORVANE_TRY(hull_white_bond_factor(model, expiry, t_i, sigma, curve));
        const double x_i = big_a * std::exp(-b * critical_rate);
        const double put = CORVANE_TRY(hull_white_zero_bond_put(model, expiry, t_i, x_i, sigma, curve));
        value += c_i * put;
    }
    return value;
}

}  // namespace corvane
