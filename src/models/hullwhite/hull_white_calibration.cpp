#include "models/hullwhite/hull_white_calibration.hpp"

#include <cmath>

#include "models/closedforms/black.hpp"
#include "models/hullwhite/hull_white_closed_forms.hpp"
#include "rates/bootstrapping/bisect.hpp"

namespace corvane {

namespace {

constexpr double sigma_lo = 1e-8;
constexpr double sigma_hi = 2.0;
constexpr double sigma_tolerance = 1e-12;
constexpr int sigma_iterations = 200;
constexpr double vol_bump = 1e-6;

struct SwaptionDates {
    Date start;     // option expiry, start of the swap
    Date maturity;  // end of the swap
};

Result<SwaptionDates> swaption_dates(const CalibrationBasketElement& element, Date evaluation_date) {
    const QuoteFields& q = element.quote.fields;
    if (!q.expiry) return CoreError::invalid_value("EuropeanSwaption: missing option_expiry");
    if (!q.tenor) return CoreError::invalid_value("EuropeanSwaption: missing swap tenor");
    const Date start = evaluation_date.add_period(*q.expiry);
    return SwaptionDates{start, start.add_period(*q.tenor)};
}

// The annual fixed periods from start to maturity; the last one ends at maturity
// and may be short. Each is (period start, period end).
std::vector<std::pair<Date, Date>> annual_periods(const SwaptionDates& dates) {
    std::vector<std::pair<Date, Date>> periods;
    for (Date d = dates.start; d < dates.maturity;) {
        const Date e = std::min(dates.maturity, d.advance(12, TimeUnit::Months));
        periods.emplace_back(d, e);
        d = e;
    }
    return periods;
}


}  // namespace

Result<CalibrationParams> extract_calibration_params(const CalibrationBasketElement& element, Date evaluation_date,
                                                     DayCounter day_counter, const YieldTermStructure<double>& curve) {
    CalibrationParams params;
    switch (element.instrument_type) {
        case CalibrationInstrumentType::CapletFloorlet: {
            if (!element.accrual) return CoreError::value_not_set("Caplet accrual dates");
            params.t = year_fraction(day_counter, evaluation_date, element.accrual->first);
            params.big_t = year_fraction(day_counter, evaluation_date, element.accrual->second);
            const double p_t = CORVANE_TRY(curve.discount_factor_from_time(params.t));
            const double p_big_t = CORVANE_TRY(curve.discount_factor_from_time(params.big_t));
            params.forward_rate = (p_t / p_big_t - 1.0) / (params.big_t - params.t);
            params.annuity = 0.0;
            break;
        }
        case CalibrationInstrumentType::EuropeanSwaption: {
            const SwaptionDates dates = CORVANE_TRY(swaption_dates(element, evaluation_date));
            params.t = year_fraction(day_counter, evaluation_date, dates.start);
            params.big_t = year_fraction(day_counter, evaluation_date, dates.maturity);
            double annuity = 0.0;
            for (const auto& [d, e] : annual_periods(dates)) {
                const double p = CORVANE_TRY(curve.discount_factor_from_time(year_fraction(day_counter, evaluation_date, e)));
                annuity += year_fraction(day_counter, d, e) * p;
            }
            const double p_t = CORVANE_TRY(curve.discount_factor_from_time(params.t));
            const double p_big_t = CORVANE_TRY(curve.discount_factor_from_time(params.big_t));
            params.annuity = annuity;
            params.forward_rate = (p_t - p_big_t) / annuity;
            break;
        }
        default:
            return CoreError::invalid_value("extract_calibration_params: unsupported instrument type " +
                                            to_string(element.instrument_type));
    }
    params.effective_strike = params.forward_rate;
    if (const std::optional<Strike>& strike = element.quote.fields.strike) {
        if (strike->kind() == Strike::Kind::Absolute) params.effective_strike = strike->value();
        if (strike->kind() == Strike::Kind::Relative) params.effective_strike = params.forward_rate + strike->value();
    }
    return params;
}

Result<double> market_price(const CalibrationBasketElement& element, Date evaluation_date, DayCounter day_counter,
                            const YieldTermStructure<double>& curve, double market_vol) {
    const CalibrationParams params = CORVANE_TRY(extract_calibration_params(element, evaluation_date, day_counter, curve));
    double scale = params.annuity;
    if (element.instrument_type == CalibrationInstrumentType::CapletFloorlet) {
        const double p_big_t = CORVANE_TRY(curve.discount_factor_from_time(params.big_t));
        scale = (params.big_t - params.t) * p_big_t;
    }
    // Caplets and payer swaptions: call prices whatever the quote's own side.
    const bool normal = element.quote.fields.volatility_type == VolatilityType::Normal;
    const double unit =
        normal ? CORVANE_TRY(bachelier_price(params.forward_rate, params.effective_strike, market_vol, params.t))
               : CORVANE_TRY(black_price_plain(params.forward_rate, params.effective_strike, market_vol, params.t));
    return scale * unit;
}

Result<double> hull_white_model_price(const HullWhite& model, const CalibrationBasketElement& element, double sigma,
                                      Date evaluation_date, DayCounter day_counter,
                                      const YieldTermStructure<double>& curve) {
    const CalibrationParams params = CORVANE_TRY(extract_calibration_params(element, evaluation_date, day_counter, curve));
    const double k = params.effective_strike;
    if (element.instrument_type == CalibrationInstrumentType::CapletFloorlet) {
        const double tau = params.big_t - params.t;
        const double put =
            CORVANE_TRY(hull_white_zero_bond_put(model, params.t, params.big_t, 1.0 / (1.0 + tau * k), sigma, curve));
        return (1.0 + tau * k) * put;
    }
    const SwaptionDates dates = CORVANE_TRY(swaption_dates(element, evaluation_date));
    std::vector<std::pair<double, double>> coupons;
    for (const auto& [d, e] : annual_periods(dates)) {
        coupons.emplace_back(year_fraction(day_counter, evaluation_date, e), year_fraction(day_counter, d, e));
    }
    return hull_white_swaption_price(model, k, params.t, coupons, sigma, curve);
}

Result<double> hull_white_sigma_bisection(double lo, double hi, double tolerance, int max_iterations,
                                          const HullWhite& model, const CalibrationBasketElement& element,
                                          Date evaluation_date, DayCounter day_counter,
                                          const YieldTermStructure<double>& curve, double market_vol) {
    const auto residual = [&](double sigma) -> Result<double> {
        const double model_value =
            CORVANE_TRY(hull_white_model_price(model, element, sigma, evaluation_date, day_counter, curve));
        const double market_value =
            CORVANE_TRY(market_price(element, evaluation_date, day_counter, curve, market_vol));
        return model_value - market_value;
    };
    // The shared bracketed bisection: the final midpoint when the tolerance is not met.
    return CORVANE_TRY(bisect(residual, lo, hi, tolerance, max_iterations)).root;
}

Result<void> calibrate_hull_white(HullWhite& model, const std::vector<CalibrationBasketElement>& basket,
                                  Date evaluation_date, const YieldTermStructure<double>& curve) {
    const DayCounter day_counter = curve.day_counter();
    const std::size_t n = basket.size();
    std::vector<HullWhiteCalibrationRecord> records;
    std::vector<SigmaNode<double>> nodes;
    std::vector<double> sigmas;
    std::vector<double> vols;
    std::vector<std::string> identifiers;
    for (const CalibrationBasketElement& element : basket) {
        const double v = element.market_vol;
        const std::string identifier = element.quote.identifier();
        const CalibrationParams params =
            CORVANE_TRY(extract_calibration_params(element, evaluation_date, day_counter, curve));
        const double root = CORVANE_TRY(hull_white_sigma_bisection(sigma_lo, sigma_hi, sigma_tolerance,
                                                                   sigma_iterations, model, element,
                                                                   evaluation_date, day_counter, curve, v));
        const double model_value =
            CORVANE_TRY(hull_white_model_price(model, element, root, evaluation_date, day_counter, curve));
        const double market_value = CORVANE_TRY(market_price(element, evaluation_date, day_counter, curve, v));
        records.push_back(HullWhiteCalibrationRecord{identifier,
                                                     element.quote.fields.expiry.value_or(Period(0, TimeUnit::Days)),
                                                     params.t, params.big_t, v, market_value, model_value, root,
                                                     params.forward_rate, params.effective_strike});
        nodes.emplace_back(params.t, root);
        sigmas.push_back(root);
        vols.push_back(v);
        identifiers.push_back(identifier);
    }
    std::vector<std::vector<double>> sensitivities(n, std::vector<double>(n, 0.0));
    for (std::size_t i = 0; i < n; ++i) {
        const double bumped = CORVANE_TRY(hull_white_sigma_bisection(sigma_lo, sigma_hi, sigma_tolerance,
                                                                     sigma_iterations, model, basket[i],
                                                                     evaluation_date, day_counter, curve,
                                                                     vols[i] + vol_bump));
        sensitivities[i][i] = (bumped - sigmas[i]) / vol_bump;
    }
    model.vol_func = std::move(nodes);
    model.calibration_identifiers = std::move(identifiers);
    model.volatility_sensitivities = std::move(sensitivities);
    model.calibration_records = std::move(records);
    return {};
}

}  // namespace corvane
