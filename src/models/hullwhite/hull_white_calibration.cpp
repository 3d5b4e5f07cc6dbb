/*
 * Fits a piecewise-constant Hull-White sigma to a basket of caplets and swaptions, one sigma per
 * instrument in order of expiry, at a fixed mean reversion. For each element the code derives
 * times, forward, annuity and strike, turns the quoted volatility into a market price and solves
 * for the sigma whose model price equals it. The state variance at each expiry passes on to the
 * next, so earlier sigmas are settled before later ones. A second pass differentiates the prices
 * and inverts the result into sigma sensitivities. The model is written only after both passes
 * succeed.
 */
#include "models/hullwhite/hull_white_calibration.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

#include "foundation/errors/internal_fault.hpp"
#include "indices/rate_index.hpp"
#include "models/closedforms/black.hpp"
#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "rates/bootstrapping/bisect.hpp"

namespace corvane {

namespace {

// The lower end of the sigma search stays above zero, so a trial variance is positive even for the
// first instrument, which has no earlier variance to carry.
constexpr double sigma_lo = 1e-8;
constexpr double sigma_hi = 2.0;
constexpr double sigma_tolerance = 1e-12;
constexpr int sigma_iterations = 200;

// The expiry date of a swaption quote, whose expiry, tenor and fixed coupons must
// be known.
Result<Date> swaption_expiry(const CalibrationBasketElement& element) {
    const QuoteFields& q = element.quote.fields;
    if (!q.expiry) return CoreError::invalid_value("EuropeanSwaption: missing option_expiry");
    if (!q.tenor) return CoreError::invalid_value("EuropeanSwaption: missing swap tenor");
    if (element.fixed_coupons.empty()) return CoreError::value_not_set("Swaption fixed coupons");
    // The date comes from the element's maturity; the quote's own expiry is only required to be
    // present.
    return element.maturity;
}

// The weight of sigma^2 over [start, end] in the state variance at `end`: the
// integral of exp(-2a(end - u)) du.
double variance_weight(double a, double start, double end) {
    // The limit avoids dividing by zero. For a = 0.05 over one year the formula gives (1 -
    // exp(-0.1)) / 0.1, about 0.952.
    if (std::abs(a) < 1e-12) return end - start;
    return -std::expm1(-2.0 * a * (end - start)) / (2.0 * a);
}

// The central difference of f at x with step h.
template <class F>
Result<double> central_difference(F&& f, double x, double h) {
    const double up = CORVANE_TRY(f(x + h));
    const double down = CORVANE_TRY(f(x - h));
    return (up - down) / (2.0 * h);
}

// The inverse of a lower-triangular matrix with a non-zero diagonal, by forward
// substitution column by column.
std::vector<std::vector<double>> lower_triangular_inverse(const std::vector<std::vector<double>>& d) {
    const std::size_t n = d.size();
    std::vector<std::vector<double>> x(n, std::vector<double>(n, 0.0));
    for (std::size_t j = 0; j < n; ++j) {
        // Entries above the diagonal stay zero. For the rows (2, 0) and (1, 4), the first column
        // becomes 0.5 and -(1 * 0.5) / 4 = -0.125, and the last entry 0.25. Rows must be solved
        // downwards, because each sum reads the entries of column j found above it.
        x[j][j] = 1.0 / d[j][j];
        for (std::size_t i = j + 1; i < n; ++i) {
            double sum = 0.0;
            for (std::size_t k = j; k < i; ++k) sum += d[i][k] * x[k][j];
            x[i][j] = -sum / d[i][i];
        }
    }
    return x;
}

// The sigma in [1e-8, hi] at which the residual changes sign; hi starts at 0.02
// and doubles (up to 2) while the residual stays below zero, so that the search
// keeps to volatilities where the closed forms are accurate.
Result<double> solve_sigma(const std::function<Result<double>(double)>& residual) {
    double hi = 0.02;
    while (hi < sigma_hi) {
        const double value = CORVANE_TRY(residual(hi));
        // A residual below zero means that the model price is still under the market's, so the
        // upper end must grow. The ends run 0.02, 0.04 and so on to 1.28, then 2, where the
        // residual is left to the bisection. A NaN residual also stops the growth.
        if (!(value < 0.0)) break;
        hi = std::min(2.0 * hi, sigma_hi);
    }
    return CORVANE_TRY(bisect(residual, sigma_lo, hi, sigma_tolerance, sigma_iterations)).root;
}

// D(date) / P(date): what carries a value read on the model's curve to the trades'
// discount curve (a caplet's carry).
template <class T>
Result<T> discount_ratio(const CurveOnModelAxis<T>& axis, const CurveOnModelAxis<T>& discount_axis, Date date) {
    const T d = CORVANE_TRY(discount_axis.discount_factor(date));
    const T p = CORVANE_TRY(axis.discount_factor(date));
    return d / p;
}

// The underlying swap's fair rate: the floating leg on P, discounted on D, over
// the annuity on D. A swaption's element holds the floating coupons of its
// underlying swap, whose floating leg has one per period at least.
template <class T>
Result<T> swap_forward(const CalibrationBasketElement& element, const CurveOnModelAxis<T>& axis,
                       const CurveOnModelAxis<T>& discount_axis, const CalibrationParams<T>& params) {
    CORVANE_ASSERT(!element.floating_coupons.empty(), "a swaption basket element without floating coupons");
    T floating(0.0);
    for (const SwaptionFloatingCoupon& coupon : element.floating_coupons) {
        const T start = CORVANE_TRY(axis.discount_factor(coupon.start));
        const T end = CORVANE_TRY(axis.discount_factor(coupon.end));
        const T paid = CORVANE_TRY(discount_axis.discount_factor(coupon.payment));
        // The ratio less one is the projected rate times its accrual, so no accrual appears. With
        // start 0.99, end 0.97 and paid 0.96 the term is about 0.0198.
        floating = floating + paid * (start / end - 1.0);
    }
    return floating / params.annuity;
}

}  // namespace

// Without a policy the instruments discount on their own index. With one, the policy chooses from
// a descriptor holding the index and its currency, so an index that does not resolve to a rate
// index is an error only in that case.
Result<MarketIndex> calibration_discount_index(const DiscountPolicy* policy, const MarketIndex& source) {
    if (!policy) return source;
    const RateIndex* index = CORVANE_TRY(source.to_rate_index());
    return policy->discount_index(InstrumentDescriptorValues(AssetClass::InterestRate, source, index->currency()));
}

// Works out what market_price and hull_white_model_price share, so that both use the same forward
// and strike. No volatility enters, which lets calibrate_hull_white reuse one result for each
// trial sigma and each volatility bump.
template <class T>
Result<CalibrationParams<T>> extract_calibration_params(const CalibrationBasketElement& element, Date evaluation_date,
                                                        const CalibrationCurves<T>& curves) {
    const CurveOnModelAxis<T> axis = hull_white_curve(curves.curve, evaluation_date);
    const CurveOnModelAxis<T> discount_axis = hull_white_curve(curves.discount, evaluation_date);
    CalibrationParams<T> params;
    switch (element.instrument_type) {
        case CalibrationInstrumentType::CapletFloorlet: {
            if (!element.accrual) return CoreError::value_not_set("Caplet accrual dates");
            const CapletAccrual& caplet = *element.accrual;
            params.t = hull_white_time(evaluation_date, caplet.fixing);
            params.big_t = hull_white_time(evaluation_date, caplet.end);
            // The accrual follows the caplet's own day counter, while t and big_t stay on the
            // model axis.
            params.accrual = year_fraction(caplet.day_counter, caplet.start, caplet.end);
            const T p_start =
                CORVANE_TRY(axis.discount_factor_from_time(hull_white_time(evaluation_date, caplet.start)));
            const T p_end = CORVANE_TRY(axis.discount_factor_from_time(params.big_t));
            params.forward_rate = (p_start / p_end - 1.0) / params.accrual;
            // A caplet has no annuity; market_price scales it by accrual times discount factor
            // instead.
            params.annuity = T(0.0);
            break;
        }
        case CalibrationInstrumentType::EuropeanSwaption: {
            const Date expiry = CORVANE_TRY(swaption_expiry(element));
            params.t = hull_white_time(evaluation_date, expiry);
            // Reading back() relies on swaption_expiry having refused an empty coupon list.
            params.big_t = hull_white_time(evaluation_date, element.fixed_coupons.back().payment);
            T annuity(0.0);
            for (const SwaptionFixedCoupon& coupon : element.fixed_coupons) {
                const T p = CORVANE_TRY(discount_axis.discount_factor(coupon.payment));
                annuity = annuity + coupon.accrual * p;
            }
            // Must be set before swap_forward, which divides by it.
            params.annuity = annuity;
            params.forward_rate = CORVANE_TRY(swap_forward(element, axis, discount_axis, params));
            break;
        }
        default:
            return CoreError::invalid_value("extract_calibration_params: unsupported instrument type " +
                                            to_string(element.instrument_type));
    }
    // A quote without a strike, or with one of another kind than the two below, stays at the
    // money, and the strike then carries the forward's derivatives. An absolute strike is a
    // constant; a relative one is an offset, so a forward of 0.03 and 0.005 give 0.035.
    params.effective_strike = params.forward_rate;
    if (const std::optional<Strike>& strike = element.quote.fields.strike) {
        if (strike->kind() == Strike::Kind::Absolute) params.effective_strike = T(strike->value());
        if (strike->kind() == Strike::Kind::Relative) params.effective_strike = params.forward_rate + strike->value();
    }
    return params;
}

template <class T>
Result<T> market_price(const CalibrationBasketElement& element, const CalibrationParams<T>& params,
                       Date evaluation_date, const CalibrationCurves<T>& curves, const T& market_vol) {
    T scale = params.annuity;
    double expiry = params.t;
    if (element.instrument_type == CalibrationInstrumentType::CapletFloorlet) {
        const CapletAccrual& caplet = *element.accrual;
        const T paid = CORVANE_TRY(hull_white_curve(curves.discount, evaluation_date)
                                       .discount_factor_from_time(hull_white_time(evaluation_date, caplet.payment)));
        scale = params.accrual * paid;
        // The caplet's volatility runs over its own day count, so this can differ from params.t:
        // 182 days are about 0.5056 years on Actual/360 but 0.4986 on the model axis.
        expiry = year_fraction(caplet.day_counter, evaluation_date, caplet.fixing);
    }
    // Caplets and payer swaptions: call prices whatever the quote's own side.
    const bool normal = element.quote.fields.volatility_type == VolatilityType::Normal;
    const T& forward = params.forward_rate;
    const T& strike = params.effective_strike;
    const T unit = normal ? CORVANE_TRY(bachelier_call<T>(forward, strike, market_vol, expiry))
                          : CORVANE_TRY(black_call<T>(forward, strike, market_vol, expiry));
    return scale * unit;
}

// Takes the variance of the state at params.t rather than a sigma, so calibrate_hull_white can use
// it both for trial sigmas and for bumping the variance itself.
template <class T>
Result<T> hull_white_model_price(double alpha, const CalibrationBasketElement& element,
                                 const CalibrationParams<T>& params, const T& state_variance, Date evaluation_date,
                                 const CalibrationCurves<T>& curves) {
    const CurveOnModelAxis<T> axis = hull_white_curve(curves.curve, evaluation_date);
    const CurveOnModelAxis<T> discount_axis = hull_white_curve(curves.discount, evaluation_date);
    const bool one_curve = curves.one_curve();
    const T& k = params.effective_strike;
    if (element.instrument_type == CalibrationInstrumentType::CapletFloorlet) {
        const CapletAccrual& caplet = *element.accrual;
        // Fixed at t, the caplet is the put expiring at its start on the bond to its
        // end, its state variance carried from t to the start.
        const double start = hull_white_time(evaluation_date, caplet.start);
        const T variance = state_variance * std::exp(-2.0 * alpha * (start - params.t));
        // With P the bond from start to end, accrual * max(L - K, 0) paid at the end is worth
        // gross * max(1 / gross - P, 0) at the start, hence the bond strike 1 / gross and the
        // factor gross. An accrual of 0.25 and a strike of 0.04 give gross 1.01 and a bond strike
        // of about 0.9901.
        const T gross = 1.0 + params.accrual * k;
        const T put = CORVANE_TRY(hull_white_zero_bond_put<T>(alpha, start, params.big_t, 1.0 / gross, variance, axis));
        // The put discounts to the end date on the projection curve. When the payment date or the
        // discount curve differs, paid / end replaces that discount factor by the one that applies
        // to the payment.
        if (one_curve && caplet.payment == caplet.end) return gross * put;
        const T paid = CORVANE_TRY(discount_axis.discount_factor(caplet.payment));
        const T end = CORVANE_TRY(axis.discount_factor(caplet.end));
        return (gross * put) * (paid / end);
    }
    if (one_curve) {
        std::vector<std::pair<double, double>> coupons;
        for (const SwaptionFixedCoupon& coupon : element.fixed_coupons) {
            coupons.emplace_back(hull_white_time(evaluation_date, coupon.payment), coupon.accrual);
        }
        return hull_white_swaption_price<T>(alpha, k, params.t, coupons, state_variance, axis);
    }
    std::vector<SwapBond<T>> fixed;
    for (const SwaptionFixedCoupon& coupon : element.fixed_coupons) {
        // The strike is multiplied into each amount here, whereas the one-curve form above takes
        // bare accruals and the strike separately.
        fixed.push_back({hull_white_time(evaluation_date, coupon.payment), coupon.accrual * k});
    }
    std::vector<ProjectedCoupon> floating;
    for (const SwaptionFloatingCoupon& coupon : element.floating_coupons) {
        floating.push_back({hull_white_time(evaluation_date, coupon.start),
                            hull_white_time(evaluation_date, coupon.end),
                            hull_white_time(evaluation_date, coupon.payment)});
    }
    // Payer, to match the call that market_price values.
    return hull_white_two_curve_swaption<T>(alpha, SwaptionType::Payer, params.t, fixed, floating,
                                            state_variance, axis, discount_axis);
}

// Expects the basket in strictly increasing order of expiry and alpha already set. Every error
// returns before the assignments at the end, so a failed calibration leaves the model as it was.
Result<void> calibrate_hull_white(HullWhite& model, const std::vector<CalibrationBasketElement>& basket,
                                  Date evaluation_date, const CalibrationCurves<double>& curves) {
    const double a = model.alpha;
    const std::size_t n = basket.size();
    std::vector<HullWhiteCalibrationRecord> records;
    std::vector<SigmaNode<double>> nodes;
    std::vector<std::string> identifiers;
    std::vector<double> expiries;
    std::vector<double> weights;    // of each sigma^2 in the variance at its own expiry
    std::vector<double> variances;  // of the state at each expiry
    std::vector<CalibrationParams<double>> targets;  // each element's, computed once
    double previous_expiry = 0.0;
    double previous_variance = 0.0;
    for (const CalibrationBasketElement& element : basket) {
        const std::string identifier = element.quote.identifier();
        Result<CalibrationParams<double>> target = extract_calibration_params<double>(element, evaluation_date, curves);
        if (!target) return CoreError::with_context(target.error(), "Hull-White calibration to " + identifier);
        // This reference points into targets and is used only within this iteration, since the
        // next emplace_back may move the elements.
        const CalibrationParams<double>& params = targets.emplace_back(std::move(target).take());
        // A second instrument of one expiry would get an empty interval of its own.
        if (!records.empty() && !(params.t > previous_expiry)) {
            return CoreError::invalid_value(
                "Calibrated Hull-White sigma schedule must be nonempty and strictly ordered; select one tenor per "
                "expiry");
        }
        // A lambda returning a Result makes a CORVANE_TRY failure end only the fit, so that the
        // code after the call can add the instrument's name to the error.
        const auto fit = [&]() -> Result<void> {
            const double market_value =
                CORVANE_TRY(market_price<double>(element, params, evaluation_date, curves, element.market_vol));
            const double expiry = params.t;
            // The sigma of this instrument applies from the previous expiry (from 0
            // for the first) to its own; the earlier sigmas give the rest.
            const double start = records.empty() ? 0.0 : previous_expiry;
            // With a near 0, expiries 1 and 2 and sigmas 0.01 and 0.02, the variance at 1 is
            // 0.0001; at 2 it is that 0.0001 carried over plus 0.0004 from the second sigma.
            const double carried = previous_variance * std::exp(-2.0 * a * (expiry - start));
            const double weight = variance_weight(a, start, expiry);
            const auto model_value = [&](double sigma) {
                return hull_white_model_price<double>(a, element, params, carried + (sigma * sigma) * weight,
                                                      evaluation_date, curves);
            };
            // Only the new interval's sigma varies. If the carried variance alone already prices
            // above the market, the residual has no sign change to find.
            const double sigma = CORVANE_TRY(solve_sigma([&](double s) -> Result<double> {
                return CORVANE_TRY(model_value(s)) - market_value;
            }));
            const double fitted = CORVANE_TRY(model_value(sigma));
            records.push_back(HullWhiteCalibrationRecord{
                identifier, element.quote.fields.expiry.value_or(Period(0, TimeUnit::Days)), params.t, params.big_t,
                element.market_vol, market_value, fitted, sigma, params.forward_rate, params.effective_strike});
            // Stored at the start of its interval, as the schedule rule requires: expiries 1 and 2
            // give nodes at 0 and 1.
            nodes.emplace_back(start, sigma);
            identifiers.push_back(identifier);
            expiries.push_back(expiry);
            weights.push_back(weight);
            // Becomes the next instrument's starting variance, so it uses the solved sigma and not
            // a trial one.
            previous_variance = carried + (sigma * sigma) * weight;
            variances.push_back(previous_variance);
            previous_expiry = expiry;
            return {};
        };
        const Result<void> fitted = fit();
        if (!fitted) return CoreError::with_context(fitted.error(), "Hull-White calibration to " + identifier);
    }

    // Instrument i's residual depends on sigma_k (k <= i) through its state
    // variance v_i = sum_k sigma_k^2 w_k exp(-2a(t_i - t_k)): the lower-triangular
    // derivatives of the residuals in the sigmas, inverted, give the sigmas'
    // derivatives in the market prices; times each price's vega, in the vols.
    std::vector<std::vector<double>> slopes(n, std::vector<double>(n, 0.0));
    std::vector<double> vegas(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
        const CalibrationBasketElement& element = basket[i];
        const auto fail = [&](const CoreError& error) {
            return CoreError::with_context(error, "Hull-White calibration to " + identifiers[i]);
        };
        // The step is a small fraction of the variance, so both bumped values stay positive. One
        // slope serves the whole row, with the sigmas' own weights applied below.
        const Result<double> price_slope = central_difference(
            [&](double v) {
                return hull_white_model_price<double>(a, element, targets[i], v, evaluation_date, curves);
            },
            variances[i], 1e-5 * variances[i]);
        if (!price_slope) return fail(price_slope.error());
        for (std::size_t k = 0; k <= i; ++k) {
            const double weight = weights[k] * std::exp(-2.0 * a * (expiries[i] - expiries[k]));
            // The factor 2 sigma_k is the derivative of sigma_k^2. With a near 0, a first expiry
            // of 1 and sigma_0 = 0.01, entry (1, 0) is the price slope times 0.02.
            slopes[i][k] = *price_slope * 2.0 * nodes[k].second * weight;
        }
        // Guards the inverse below, which divides by each diagonal entry; the negated test also
        // rejects NaN.
        if (!(std::abs(slopes[i][i]) > 0.0)) {
            return fail(CoreError::solver("the price does not move with its sigma"));
        }
        // Only the volatility is bumped; forward, strike and annuity stay at the values in
        // targets.
        const Result<double> vega = central_difference(
            [&](double vol) { return market_price<double>(element, targets[i], evaluation_date, curves, vol); },
            element.market_vol, 1e-6 * element.market_vol);
        if (!vega) return fail(vega.error());
        vegas[i] = *vega;
    }
    std::vector<std::vector<double>> price_sensitivities = lower_triangular_inverse(slopes);
    std::vector<std::vector<double>> volatility_sensitivities(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        // Raising vol j moves market price j by vegas[j], and sigma i by entry (i, j) times that,
        // so column j is scaled by its own vega: an entry of 0.5 and a vega of 0.2 give 0.1.
        for (std::size_t j = 0; j <= i; ++j) volatility_sensitivities[i][j] = price_sensitivities[i][j] * vegas[j];
    }
    model.vol_func = std::move(nodes);
    model.calibration_identifiers = std::move(identifiers);
    model.volatility_sensitivities = std::move(volatility_sensitivities);
    model.price_sensitivities = std::move(price_sensitivities);
    model.calibration_records = std::move(records);
    return {};
}

// The pricing functions are instantiated for plain and active numbers, while calibrate_hull_white
// runs on plain ones alone.
template Result<CalibrationParams<double>> extract_calibration_params<double>(const CalibrationBasketElement&, Date,
                                                                              const CalibrationCurves<double>&);
template Result<CalibrationParams<DualFwd>> extract_calibration_params<DualFwd>(const CalibrationBasketElement&, Date,
                                                                                const CalibrationCurves<DualFwd>&);
template Result<double> market_price<double>(const CalibrationBasketElement&, const CalibrationParams<double>&, Date,
                                             const CalibrationCurves<double>&, const double&);
template Result<DualFwd> market_price<DualFwd>(const CalibrationBasketElement&, const CalibrationParams<DualFwd>&,
                                               Date, const CalibrationCurves<DualFwd>&, const DualFwd&);
template Result<double> hull_white_model_price<double>(double, const CalibrationBasketElement&,
                                                       const CalibrationParams<double>&, const double&, Date,
                                                       const CalibrationCurves<double>&);
template Result<DualFwd> hull_white_model_price<DualFwd>(double, const CalibrationBasketElement&,
                                                         const CalibrationParams<DualFwd>&, const DualFwd&, Date,
                                                         const CalibrationCurves<DualFwd>&);

}  // namespace corvane
