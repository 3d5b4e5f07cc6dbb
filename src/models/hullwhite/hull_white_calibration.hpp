// Calibration of a Hull-White model's volatility to a basket of European swaptions
// and caplets quoted on a volatility surface or cube. The mean reversion stays
// fixed; each instrument gets its own flat sigma, found by bisection so that the
// Hull-White price equals the price implied by the quoted volatility. The sigmas
// become the nodes of the model's piecewise-constant vol_func at the instruments'
// option-expiry times, and the model keeps a report row per instrument, the quote
// identifiers and the diagonal derivative of each sigma in its quoted volatility.
//
// Times are year fractions from the evaluation date under the curve's day counter.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/errors/result.hpp"
#include "models/hullwhite/hull_white.hpp"
#include "quotes/calibration_instrument.hpp"
#include "quotes/level.hpp"
#include "quotes/quote.hpp"
#include "quotes/quote_store.hpp"
#include "quotes/strike.hpp"
#include "rates/yieldtermstructure/yield_term_structure.hpp"
#include "time/date.hpp"
#include "time/daycounters/day_counter.hpp"

namespace corvane {

// One calibration instrument: its quote (strike replaced by the basket's strike
// rule), what the calibration reads of the instrument built from the quote, and
// the volatility to match.
struct CalibrationBasketElement {
    Quote quote;
    CalibrationInstrumentType instrument_type = CalibrationInstrumentType::EuropeanSwaption;
    // (accrual start, accrual end) of a caplet or floorlet.
    std::optional<std::pair<Date, Date>> accrual;
    double market_vol = 0.0;
    Date maturity;  // the instrument's last date: swaption expiry, caplet fixing date
    Level level = Level::Mid;
};

struct CalibrationParams {
    double t = 0.0;      // option expiry
    double big_t = 0.0;  // end of the underlying
    double forward_rate = 0.0;
    double effective_strike = 0.0;
    double annuity = 0.0;  // 0 for a caplet
};

// The instruments of the quotes, in identifier order, then sorted (stably) by
// maturity. Without a strike rule two quotes of one (expiry, tenor) pillar are
// refused; with one, the first quote of each pillar is kept and carries the rule.
Result<std::vector<CalibrationBasketElement>> calibration_basket(const std::vector<std::string>& identifiers,
                                                                 const QuoteSource& quotes, Level level,
                                                                 Date evaluation_date,
                                                                 const std::optional<Strike>& strike_rule);

Result<CalibrationParams> extract_calibration_params(const CalibrationBasketElement& element, Date evaluation_date,
                                                     DayCounter day_counter, const YieldTermStructure<double>& curve);

// Black (or Bachelier for a Normal quote) call price times the annuity (swaption)
// or accrual times P(T) (caplet), at the given volatility.
Result<double> market_price(const CalibrationBasketElement& element, Date evaluation_date, DayCounter day_counter,
                            const YieldTermStructure<double>& curve, double market_vol);

// Price under the model's alpha with a flat sigma, on the same scale as market_price.
Result<double> hull_white_model_price(const HullWhite& model, const CalibrationBasketElement& element, double sigma,
                                      Date evaluation_date, DayCounter day_counter,
                                      const YieldTermStructure<double>& curve);

// The sigma in [lo, hi] at which model price - market price (at market_vol)
// changes sign, by bisection to |residual| < tolerance or at most max_iterations
// halvings (then the final midpoint).
Result<double> hull_white_sigma_bisection(double lo, double hi, double tolerance, int max_iterations,
                                          const HullWhite& model, const CalibrationBasketElement& element,
                                          Date evaluation_date, DayCounter day_counter,
                                          const YieldTermStructure<double>& curve, double market_vol);

// Calibrates every element and, only on success, replaces the model's four
// calibration parts.
Result<void> calibrate_hull_white(HullWhite& model, const std::vector<CalibrationBasketElement>& basket,
                                  Date evaluation_date, const YieldTermStructure<double>& curve);

}  // namespace corvane
