// Calibration of a Hull-White model's volatility to a basket of European swaptions
// and caplets quoted on a volatility surface or cube. The mean reversion stays
// fixed; the piecewise-constant sigma is bootstrapped in basket (expiry) order:
// with the earlier sigmas fixed, the sigma over (t_(i-1), t_i] is found by
// bisection so that instrument i's Hull-White price under the whole schedule
// equals the price implied by its quoted volatility. Each sigma's node sits where
// it starts to apply (0 for the first, then the previous expiry), so the
// calibrated schedule reprices every instrument of the basket. The model keeps a
// report row per instrument, the quote identifiers, and the lower-triangular
// derivatives of the sigmas in the quoted volatilities and in the instruments'
// market prices (the latter carry a move of the curve on to the sigmas).
//
// Times are model times from the evaluation date (hull_white_time), the curves read
// on that axis. Two curves: the model's (the index's projection curve P, on which
// the model lives) and the discount curve D of the instruments' trades, the curve
// of the index that the context's discount policy gives the quoted trade (the same
// curve in a one-curve market, told by the two indices being one). A swaption is the instrument its quote stands
// for: its expiry, the fixed coupons of its underlying (payment dates and accruals
// under the fixed leg's own day counter) and its floating coupons; its
// at-the-money strike is the underlying swap's fair rate, the floating leg
// sum D(pay) (P(start) / P(end) - 1) over the annuity sum tau D(pay) of the fixed
// leg. A caplet is the caplet its quote stands for: its accrual, its forward over
// that accrual and its time to expiry (to its fixing date) under its index's day
// counter, paid on its payment date, as the caplet's own pricer values it; its
// sigma applies up to its fixing date. The target of each instrument is the
// quote's price of that trade on those curves (forward on P, annuity or discount
// on D), and the model price is the trade's price under the model as the
// Hull-White pricer values it: a swaption on two curves the option on its swap
// with the model on D and the basis to P held deterministic, a caplet's option on
// P carried to D by D(pay) / P(pay). Every calibration to a quote (pricers,
// simulations, the XVA model) asks extract_calibration_params and market_price for
// its target, so that one quote has one target; a calibration reads each
// instrument's once. So a model calibrated to a quote reprices the quote's trade
// in a one-curve and a two-curve market alike. The pricing functions run on plain
// numbers and, for the chaining of the sensitivities, on active numbers over
// active curves.
#pragma once

#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "discount_policies/discount_policy.hpp"
#include "foundation/errors/result.hpp"
#include "indices/market_index.hpp"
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

// One fixed coupon of a swaption's underlying: its payment date and its accrual
// under the fixed leg's day counter.
struct SwaptionFixedCoupon {
    Date payment;
    double accrual = 0.0;
};

// One floating coupon of a swaption's underlying: it pays P(start) / P(end) - 1
// per unit notional on `payment` (the simple forward over its accrual, or the
// overnight rate compounded over it).
struct SwaptionFloatingCoupon {
    Date start;
    Date end;
    Date payment;
};

// The dates of a caplet or floorlet and its index's day counter, which gives its
// accrual and its time to expiry (to its fixing date) as the caplet's pricer reads
// them.
struct CapletAccrual {
    Date fixing;
    Date start;
    Date end;
    Date payment;
    DayCounter day_counter;
};

// One calibration instrument: its quote (strike replaced by the basket's strike
// rule), what the calibration reads of the instrument built from the quote, and
// the volatility to match.
struct CalibrationBasketElement {
    Quote quote;
    CalibrationInstrumentType instrument_type = CalibrationInstrumentType::EuropeanSwaption;
    // The accrual of a caplet or floorlet.
    std::optional<CapletAccrual> accrual;
    // The fixed coupons of a swaption, in payment order.
    std::vector<SwaptionFixedCoupon> fixed_coupons;
    // The floating coupons of a swaption, in payment order (one at least).
    std::vector<SwaptionFloatingCoupon> floating_coupons;
    double market_vol = 0.0;
    Date maturity;  // the instrument's last date: swaption expiry, caplet fixing date
    Level level = Level::Mid;
};

// The report and the sigma sensitivities of a successful calibration.
struct HullWhiteCalibration {
    std::vector<HullWhiteCalibrationRecord> quality;  // one row per basket instrument, basket order
    // Row i, column j: d sigma_i / d market volatility of instrument j.
    std::vector<std::vector<double>> volatility_sensitivities;
    // Row i, column j: d sigma_i / d market price of instrument j.
    std::vector<std::vector<double>> price_sensitivities;
    MarketIndex curve_index;  // the model's curve calibrated over
    MarketIndex discount_index;  // the curve discounting the basket's trades
    friend bool operator==(const HullWhiteCalibration&, const HullWhiteCalibration&) = default;
};

// The curves a calibration reads: the model's curve P of `curve_index` and the
// curve D of `discount_index` that discounts the basket's trades. The market is
// one-curve when the two indices are one (D is then P).
template <class T>
struct CalibrationCurves {
    const YieldTermStructure<T>& curve;
    MarketIndex curve_index;
    const YieldTermStructure<T>& discount;
    MarketIndex discount_index;
    bool one_curve() const { return curve_index == discount_index; }
};

// The index of the curve that discounts the quoted trades of a calibration to the
// quotes of `source` (a rate index): the policy's discount index for an interest-rate
// trade on that index, in its currency; the index itself without a policy.
Result<MarketIndex> calibration_discount_index(const DiscountPolicy* policy, const MarketIndex& source);

template <class T = double>
struct CalibrationParams {
    double t = 0.0;      // option expiry: a swaption's expiry date, a caplet's fixing date
    double big_t = 0.0;  // end of the underlying
    T forward_rate = 0.0;
    T effective_strike = 0.0;
    T annuity = 0.0;  // 0 for a caplet
    double accrual = 0.0;  // a caplet's, under its index's day counter; 0 for a swaption
};

// The instrument of one quote (the strike as the quote gives it), with the quote's
// value at `level` as its volatility.
Result<CalibrationBasketElement> calibration_basket_element(const Quote& quote, Date evaluation_date, Level level);

// The instruments of the quotes, in identifier order, then sorted (stably) by
// maturity. Without a strike rule two quotes of one (expiry, tenor) pillar are
// refused; with one, the first quote of each pillar is kept and carries the rule.
Result<std::vector<CalibrationBasketElement>> calibration_basket(const std::vector<std::string>& identifiers,
                                                                 const QuoteSource& quotes, Level level,
                                                                 Date evaluation_date,
                                                                 const std::optional<Strike>& strike_rule);

// The instrument's times, forward, strike and annuity: the quote's trade on the
// curves (forward on P, annuity on D).
template <class T>
Result<CalibrationParams<T>> extract_calibration_params(const CalibrationBasketElement& element, Date evaluation_date,
                                                        const CalibrationCurves<T>& curves);

// Black (or Bachelier for a Normal quote) call price times the annuity on D
// (swaption) or the caplet's accrual times D(payment) (caplet), at the given
// volatility over the time to expiry: the model's for a swaption, the caplet's own
// (under its index's day counter, as its pricer reads it) for a caplet. `params`
// are the element's, from extract_calibration_params on the same curves.
template <class T>
Result<T> market_price(const CalibrationBasketElement& element, const CalibrationParams<T>& params,
                       Date evaluation_date, const CalibrationCurves<T>& curves, const T& market_vol);

// Price under mean reversion alpha and any sigma schedule whose state variance at
// the instrument's expiry is `state_variance`, on the same scale as market_price;
// `params` as for market_price.
template <class T>
Result<T> hull_white_model_price(double alpha, const CalibrationBasketElement& element,
                                 const CalibrationParams<T>& params, const T& state_variance, Date evaluation_date,
                                 const CalibrationCurves<T>& curves);

// Bootstraps every element and, only on success, replaces the model's calibration
// parts. A failure to fit an instrument names it: "Hull-White calibration to {}",
// then the cause. Two instruments of one expiry fail with InvalidValue "Calibrated
// Hull-White sigma schedule must be nonempty and strictly ordered; select one
// tenor per expiry".
Result<void> calibrate_hull_white(HullWhite& model, const std::vector<CalibrationBasketElement>& basket,
                                  Date evaluation_date, const CalibrationCurves<double>& curves);

}  // namespace corvane
