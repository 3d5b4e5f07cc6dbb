/*
 * Prices undiscounted calls and puts on a forward under the Black (lognormal) and Bachelier
 * (normal) models, on plain and active numbers. Each public function checks its inputs first and
 * returns the refusal before a logarithm or division can meet a bad value. The Black prices are
 * assembled from d1 and d2, while the Bachelier ones share a single formula with a sign for call
 * or put. Both general formulas divide by sigma sqrt(T), so zero volatility has entry points of
 * its own.
 */
#include "models/closedforms/black.hpp"

#include <cmath>
#include <type_traits>

#include "math/normal_distribution.hpp"

namespace corvane {

namespace {

// The standard normal density at 0, n(0).
constexpr double inverse_sqrt_two_pi = 0.3989422804014327;

CoreError strike_not_positive() { return CoreError::invalid_value("strike must be positive"); }
CoreError forward_not_positive() {
    return CoreError::invalid_value("forward must be positive");
}
CoreError expiry_not_positive() { return CoreError::invalid_value("time to expiry must be positive"); }
CoreError volatility_not_positive() { return CoreError::invalid_value("volatility must be positive"); }

// The checks of both Black forms, in their order. Written as "not above zero" so
// that a NaN input is refused too.
Result<void> check_black_levels(double forward, double strike, double expiry) {
    if (!(strike > 0.0)) return strike_not_positive();
    if (!(forward > 0.0)) return forward_not_positive();
    if (!(expiry > 0.0)) return expiry_not_positive();
    return {};
}

// Volatility is tested last, so a call with both a bad strike and a bad volatility reports the
// strike.
Result<void> check_black_inputs(double forward, double strike, double sigma, double expiry) {
    CORVANE_TRY(check_black_levels(forward, strike, expiry));
    if (!(sigma > 0.0)) return volatility_not_positive();
    return {};
}

// Forward and strike are not restricted: the normal model uses only their difference, so zero and
// negative levels can be priced.
Result<void> check_bachelier_inputs(double sigma, double expiry) {
    if (!(expiry > 0.0)) return expiry_not_positive();
    if (!(sigma > 0.0)) return volatility_not_positive();
    return {};
}

// The sigma -> 0 limit of max(w (F - K), 0): the intrinsic value, with delta 1 in
// the money and 1/2 at the money (the limit of N(d1), and the central difference
// of the payoff). At the money the price leaves zero linearly in sigma, as
// sigma sqrt(T) n(0) times F (Black) or 1 (Bachelier); that term has value 0 and
// carries the one-sided vega.
DualFwd zero_volatility_value(const DualFwd& forward, double strike, const DualFwd& sigma, double expiry, double w,
                              bool lognormal) {
    const double moneyness = w * (forward.v() - strike);
    if (moneyness > 0.0) return w * (forward - strike);
    if (moneyness < 0.0) return 0.0 * forward;
    const DualFwd at_the_money = sigma * (std::sqrt(expiry) * inverse_sqrt_two_pi);
    // For a Black call with F = K = 100, T = 1 and sigma 0, the value is 0, the delta 0.5 and the
    // vega 100 x 0.3989 = 39.89.
    return (0.5 * w) * (forward - strike) + (lognormal ? at_the_money * forward : at_the_money);
}

// The Bachelier value of the payoff max(w (F - K), 0), w = +1 for a call, -1 for a put.
template <class T, class K>
T bachelier_value(const T& forward, const K& strike, const T& sigma, double expiry, double w) {
    using std::exp;
    const T s = sigma * std::sqrt(expiry);
    const T moneyness = forward - strike;
    // Needs s above zero, which the callers ensure by checking sigma and expiry first.
    const T d = moneyness / s;
    // Only the first term depends on w, because the density is even in d. At the money it
    // vanishes: sigma = 20 and T = 1 give 20 x 0.3989 = 7.98 for call and put alike.
    return w * moneyness * normal_cdf(w * d) + s * (exp(-0.5 * (d * d)) * inverse_sqrt_two_pi);
}

}  // namespace

Result<std::pair<double, double>> black_d1_d2_f64(double forward, double strike, double sigma, double expiry) {
    CORVANE_TRY(check_black_inputs(forward, strike, sigma, expiry));
    const double root_t = std::sqrt(expiry);
    // This is ln(F/K) / (sigma sqrt(T)) + sigma sqrt(T) / 2, with the last product and the sum
    // rounded once by fma. F = K = 100, sigma = 0.2 and T = 1 give d1 = 0.1 and d2 = -0.1.
    const double d1 = std::fma(0.5 * sigma, root_t, std::log(forward / strike) / (sigma * root_t));
    const double d2 = std::fma(sigma, -root_t, d1);
    return std::pair{d1, d2};
}

Result<double> black_price_plain(double forward, double strike, double sigma, double expiry) {
    const auto [d1, d2] = CORVANE_TRY(black_d1_d2_f64(forward, strike, sigma, expiry));
    // With d1 = 0.1, d2 = -0.1 and both levels at 100, this is 100 x (0.5398 - 0.4602), about
    // 7.97.
    return std::fma(forward, normal_cdf(d1), strike * (-normal_cdf(d2)));
}

Result<double> bachelier_price(double forward, double strike, double sigma, double expiry) {
    return bachelier_call_price(forward, strike, sigma, expiry);
}

// Strike and expiry are plain numbers here, so derivatives flow only to the forward and sigma. The
// checks look at values alone.
Result<std::pair<DualFwd, DualFwd>> black_d1_d2(const DualFwd& forward, double strike, const DualFwd& sigma,
                                                double expiry) {
    CORVANE_TRY(check_black_inputs(forward.v(), strike, sigma.v(), expiry));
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
    // Taking the tail probabilities directly keeps a far out-of-the-money put accurate; call minus
    // forward plus strike would leave it as a small difference of large numbers.
    return strike * normal_cdf(-d2) - forward * normal_cdf(-d1);
}

Result<DualFwd> black_zero_volatility_price(const DualFwd& forward, double strike, const DualFwd& sigma,
                                            double expiry, bool is_call) {
    // Volatility is not checked, since zero is the case being priced. The levels still must be
    // positive, as in the general Black form.
    CORVANE_TRY(check_black_levels(forward.v(), strike, expiry));
    return zero_volatility_value(forward, strike, sigma, expiry, is_call ? 1.0 : -1.0, true);
}

Result<DualFwd> bachelier_zero_volatility_price(const DualFwd& forward, double strike, const DualFwd& sigma,
                                                double expiry, bool is_call) {
    // Only expiry can be refused. The final false leaves the at-the-money term unscaled by the
    // forward, as the normal model requires.
    if (!(expiry > 0.0)) return expiry_not_positive();
    return zero_volatility_value(forward, strike, sigma, expiry, is_call ? 1.0 : -1.0, false);
}

template <class T>
Result<T> bachelier_call_price(const T& forward, double strike, const T& sigma, double expiry) {
    // value_of lets the same check serve plain and active sigma.
    CORVANE_TRY(check_bachelier_inputs(value_of(sigma), expiry));
    return bachelier_value(forward, strike, sigma, expiry, 1.0);
}

template <class T>
Result<T> bachelier_put_price(const T& forward, double strike, const T& sigma, double expiry) {
    CORVANE_TRY(check_bachelier_inputs(value_of(sigma), expiry));
    // The sign -1 turns the shared formula into the put: with F = 95 and K = 100 its first factor
    // is +5.
    return bachelier_value(forward, strike, sigma, expiry, -1.0);
}

template <class T>
Result<T> black_call(const T& forward, const T& strike, const T& sigma, double expiry) {
    // The branch must be resolved at compile time, because the other one calls v(), which a double
    // does not have. Plain calls thus give exactly the result of black_price_plain.
    if constexpr (std::is_same_v<T, double>) {
        return black_price_plain(forward, strike, sigma, expiry);
    } else {
        CORVANE_TRY(check_black_inputs(forward.v(), strike.v(), sigma.v(), expiry));
        // The steps of black_d1_d2 are written out again because that function takes a plain
        // strike, which would drop the strike's derivative.
        const T s = sigma * std::sqrt(expiry);
        const T d1 = log(forward / strike) / s + 0.5 * s;
        const T d2 = d1 - s;
        return forward * normal_cdf(d1) - strike * normal_cdf(d2);
    }
}

template <class T>
Result<T> bachelier_call(const T& forward, const T& strike, const T& sigma, double expiry) {
    CORVANE_TRY(check_bachelier_inputs(value_of(sigma), expiry));
    // An active strike is passed on as it is, so the price also carries its derivative.
    return bachelier_value(forward, strike, sigma, expiry, 1.0);
}

// The template bodies live in this source file, so other source files can link only to the number
// types listed here; a further type needs its own lines.
template Result<double> black_call<double>(const double&, const double&, const double&, double);
template Result<DualFwd> black_call<DualFwd>(const DualFwd&, const DualFwd&, const DualFwd&, double);
template Result<double> bachelier_call<double>(const double&, const double&, const double&, double);
template Result<DualFwd> bachelier_call<DualFwd>(const DualFwd&, const DualFwd&, const DualFwd&, double);
template Result<double> bachelier_call_price(const double&, double, const double&, double);
template Result<DualFwd> bachelier_call_price(const DualFwd&, double, const DualFwd&, double);
template Result<double> bachelier_put_price(const double&, double, const double&, double);
template Result<DualFwd> bachelier_put_price(const DualFwd&, double, const DualFwd&, double);

}  // namespace corvane
