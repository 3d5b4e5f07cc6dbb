// Undiscounted option values per unit of notional: Black (lognormal) and
// Bachelier (normal) calls and puts. Callers multiply by discount factors,
// accruals and notionals. F is the forward, K the strike, sigma the volatility and
// T the time to expiry in years.
//
// Black needs a positive forward and strike; Bachelier prices every forward and
// strike, negative ones included. Both refuse a time or a volatility that is not
// above zero, so that no input gives a NaN.
#pragma once

#include <utility>

#include "ad/forward.hpp"
#include "foundation/errors/result.hpp"

namespace corvane {

// (d1, d2); InvalidValue for K <= 0, F <= 0, T <= 0 or sigma <= 0, checked in
// that order.
Result<std::pair<double, double>> black_d1_d2_f64(double forward, double strike, double sigma, double expiry);
Result<double> black_price_plain(double forward, double strike, double sigma, double expiry);
// The Bachelier call on plain numbers.
Result<double> bachelier_price(double forward, double strike, double sigma, double expiry);

// Calls on either number type with the strike a number of that type too (an
// at-the-money strike moves with the forward), with the checks above: Black on
// plain numbers is black_price_plain, Bachelier is bachelier_call_price.
template <class T>
Result<T> black_call(const T& forward, const T& strike, const T& sigma, double expiry);
template <class T>
Result<T> bachelier_call(const T& forward, const T& strike, const T& sigma, double expiry);

// Active forms: every operation recorded on the tape, with the same checks.
Result<std::pair<DualFwd, DualFwd>> black_d1_d2(const DualFwd& forward, double strike, const DualFwd& sigma,
                                                double expiry);
Result<DualFwd> black_call_price(const DualFwd& forward, double strike, const DualFwd& sigma, double expiry);
Result<DualFwd> black_put_price(const DualFwd& forward, double strike, const DualFwd& sigma, double expiry);

// The sigma -> 0 limits of the active Black and Bachelier calls (is_call) and
// puts: the intrinsic value max(w (F - K), 0) with delta 1 in the money and 1/2 at
// the money, and at the money the one-sided vega sqrt(T / (2 pi)) times F (Black)
// or 1 (Bachelier). The same checks on K, F and T as the priced forms.
Result<DualFwd> black_zero_volatility_price(const DualFwd& forward, double strike, const DualFwd& sigma,
                                            double expiry, bool is_call);
Result<DualFwd> bachelier_zero_volatility_price(const DualFwd& forward, double strike, const DualFwd& sigma,
                                                double expiry, bool is_call);

// Bachelier on plain or active numbers: the call (F - K) N(d) + s n(d) and the put
// (K - F) N(-d) + s n(d), with s = sigma sqrt(T) and d = (F - K) / s.
// InvalidValue for T <= 0, then sigma <= 0.
template <class T>
Result<T> bachelier_call_price(const T& forward, double strike, const T& sigma, double expiry);
template <class T>
Result<T> bachelier_put_price(const T& forward, double strike, const T& sigma, double expiry);

}  // namespace corvane
