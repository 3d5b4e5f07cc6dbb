#include "models/closedforms/black.hpp"

#include <cmath>

#include "math/normal_distribution.hpp"

namespace corvane {

namespace {

constexpr double inverse_sqrt_two_pi = 0.3989422804014327;

CoreError strike_not_positive() { return CoreError::invalid_value("strike must be positive"); }
CoreError expiry_not_positive() { return CoreError::invalid_value("time to expiry must be positive"); }
CoreError volatility_not_positive() { return CoreError::invalid_value("volatility must be positive"); }

}  // namespace

Result<std::pair<double, double>> black_d1_d2_f64(double forward, double strike, double sigma, double expiry) {
    // Written as "not above zero" so that a NaN input is refused too.
    if (!(strike > 0.0)) return strike_not_positive();
    if (!(expiry > 0.0)) return expiry_not_positive();
    if (!(sigma > 0.0)) return volatility_not_positive();
    const double root_t = std::sqrt(expiry);
    const double d1 = std::fma(0.5 * sigma, root_t, std::log(forward / strike) / (sigma * root_t));
    const double d2 = std::fma(sigma, -root_t, d1);
    return std::pair{d1, d2};
}

Result<double> black_price_plain(double forward, double strike, double sigma, double expiry) {
    const auto [d1, d2] = CORVANE_TRY(black_d1_d2_f64(forward, strike, sigma, expiry));
    return std::fma(forward, normal_cdf(d1), strike * (-normal_cdf(d2)));
}

Result<double> bachelier_price(double forward, double strike, double sigma, double expiry) {
    if (!(expiry > 0.0)) return expiry_not_positive();
    if (!(sigma > 0.0)) return volatility_not_positive();
    const double s = sigma * std::sqrt(expiry);
    const double d = (forward - strike) / s;
    return std::fma(forward - strike, normal_cdf(d), s * (std::exp(-0.5 * d * d) * inverse_sqrt_two_pi));
}

Result<std::pair<DualFwd, DualFwd>> black_d1_d2(const DualFwd& forward, double strike, const DualFwd& sigma,
                                                double expiry) {
    if (!(strike > 0.0)) return strike_not_positive();
    if (!(expiry > 0.0)) return expiry_not_positive();
    const DualFwd s = sigma * std::sqrt(expiry);
    const DualFwd d1 = log(forward / strike) / s + 0.5 * s;
    const DualFwd d2 = d1 - s;
    return std::pair{d1, d2};
}

Result<DualFwd> black_call_price(const DualFwd& forward, double strike, const DualFwd& sigma, double expiry) {
    const auto [d1, d2] = CORVANE_TRY(black_d1_d2(forward, strike, sigma, expiry));
    return forward * normal_cdf(d1) - strike * normal_cdf(d2);
}

Result<DualFwd> black_put_price(const DualFwd& forward, double strike, const DualFwd& sigma, double expiry) {
    const auto [d1, d2] = CORVANE_TRY(black_d1_d2(forward, strike, sigma, expiry));
    return strike * normal_cdf(-d2) - forward * normal_cdf(-d1);
}

}  // namespace corvane
