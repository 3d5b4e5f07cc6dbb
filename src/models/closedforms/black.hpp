// Undiscounted option values per unit of notional: Black (lognormal) and
// Bachelier (normal) calls on plain numbers, and the Black call and put on active
// numbers for the option pricers. Callers multiply by discount factors, accruals
// and notionals. F is the forward, K the strike, sigma the volatility and T the
// time to expiry in years.
#pragma once

#include <utility>

#include "ad/forward.hpp"
#include "core/errors/result.hpp"

namespace corvane {

// (d1, d2); InvalidValue for K <= 0, T <= 0 or sigma <= 0, checked in that order.
Result<std::pair<double, double>> black_d1_d2_f64(double forward, double strike, double sigma, double expiry);
Result<double> black_price_plain(double forward, double strike, double sigma, double expiry);
// Accepts any strike; InvalidValue for T <= 0, then sigma <= 0.
Result<double> bachelier_price(double forward, double strike, double sigma, double expiry);

// Active forms: every operation recorded on the tape. K <= 0, then T <= 0 are
// refused; the volatility is not checked.
Result<std::pair<DualFwd, DualFwd>> black_d1_d2(const DualFwd& forward, double strike, const DualFwd& sigma,
                                                double expiry);
Result<DualFwd> black_call_price(const DualFwd& forward, double strike, const DualFwd& sigma, double expiry);
Result<DualFwd> black_put_price(const DualFwd& forward, double strike, const DualFwd& sigma, double expiry);

}  // namespace corvane
